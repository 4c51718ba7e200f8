#include "speech/WebSocketClose.h"

#include <QTimer>
#include <QWebSocket>

namespace kolvi {

void closeWebSocket(std::unique_ptr<QWebSocket> owned, QWebSocketProtocol::CloseCode code,
                    std::chrono::milliseconds limit)
{
    QWebSocket *socket = owned.release();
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
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    auto *giveUp = new QTimer(socket);
    giveUp->setSingleShot(true);
    giveUp->setTimerType(Qt::PreciseTimer);
    QObject::connect(giveUp, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    giveUp->start(limit);
}

} // namespace kolvi
