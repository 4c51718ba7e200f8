#pragma once

// Waiting in tests that run the event loop, and an address nobody answers on.

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <thread>

namespace kolvi::testing {

// Runs the event loop until the condition holds or the time is up.
inline bool settle(const std::function<bool()> &condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// An address on which nothing listens.
inline QUrl deadAddress()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

} // namespace kolvi::testing
