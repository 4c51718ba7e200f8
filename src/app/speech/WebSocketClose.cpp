#include "speech/WebSocketClose.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWebSocket>

#include <functional>

namespace kolvi {
namespace {

void after(QWebSocket *socket, std::chrono::milliseconds delay, std::function<void()> action)
{
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, socket, std::move(action));
    timer->start(delay);
}

// Closes the socket from our side unless its handshake is under way, and
// gives the handshake `limit` to end.
void closeNow(QWebSocket *socket, QWebSocketProtocol::CloseCode code, std::chrono::milliseconds limit)
{
    switch (socket->state()) {
    case QAbstractSocket::ConnectedState:
        socket->close(code);
        break;
    case QAbstractSocket::ClosingState:
        break;
    default:
        socket->abort();
        break;
    }
    // Deleted from the event loop, as the caller may have come from one of
    // the socket's own signals.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater, Qt::UniqueConnection);
    after(socket, limit, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

} // namespace

void closeWebSocket(std::unique_ptr<QWebSocket> owned, QWebSocketProtocol::CloseCode code,
                    std::chrono::milliseconds limit, std::chrono::milliseconds peerFirst)
{
    QWebSocket *socket = owned.release();
    // Held by the application meanwhile: deleting a connected socket closes
    // it, so that one still open when the program ends is closed, not dropped.
    if (QCoreApplication *application = QCoreApplication::instance();
        application && application->thread() == socket->thread())
        socket->setParent(application);
    if (peerFirst <= std::chrono::milliseconds::zero() || socket->state() != QAbstractSocket::ConnectedState) {
        closeNow(socket, code, limit);
        return;
    }
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater, Qt::UniqueConnection);
    after(socket, peerFirst, [socket, code, limit] { closeNow(socket, code, limit); });
}

} // namespace kolvi
