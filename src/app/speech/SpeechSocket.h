#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <chrono>

namespace kolvi {

// One WebSocket message: a text (its UTF-8 bytes) or a binary message.
struct SpeechMessage {
    enum class Kind { Text, Binary };

    Kind kind = Kind::Text;
    QByteArray data;

    static SpeechMessage text(QByteArray utf8) { return {Kind::Text, std::move(utf8)}; }
    static SpeechMessage binary(QByteArray bytes) { return {Kind::Binary, std::move(bytes)}; }

    friend bool operator==(const SpeechMessage &, const SpeechMessage &) = default;
};

// The narrow interface through which a live speech session reaches its
// WebSocket. It is used on one thread; every wait it offers ends, with a
// failure, once the connection is closed by either side.
class SpeechSocket {
public:
    virtual ~SpeechSocket() = default;

    // Starts the connection.
    virtual void resume() = 0;
    // Sends one message; completes when the transport has taken all of it,
    // so a peer that stops reading holds the sender back. Throws Failure.
    virtual QCoro::Task<void> send(SpeechMessage message) = 0;
    // The next message that arrived, in order. Throws Failure once the
    // connection is closed and every message that came before was taken.
    virtual QCoro::Task<SpeechMessage> receive() = 0;
    // Closes the connection with close code 1001 (going away) and no reason.
    virtual void cancel() = 0;
    // Ends a session the engine has completed. The engine closes the
    // connection itself once it has acknowledged the audio: it is given
    // `engineFirst` to do so, and the connection is closed with close code
    // 1001 only when it has not. Returns at once, as cancel() does; the
    // connection ends by itself.
    virtual void end(std::chrono::milliseconds engineFirst) = 0;
};

} // namespace kolvi
