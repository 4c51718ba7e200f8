#include "Settle.h"
#include "speech/LiveSpeech.h"
#include "speech/URLSpeechSocket.h"

#include <QCryptographicHash>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <ostream>
#include <thread>

using namespace kolvi;
using namespace kolvi::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// How long the engine waits for anything from the client; far more than a
// round takes on a busy machine.
constexpr auto patience = 20s;

// What the engine's side saw of one session.
struct Seen {
    enum class End { Open, Eof, Reset, TimedOut };

    QString trouble;                    // a session that went wrong before the close
    std::optional<int> clientCloseCode; // of the client's close message, when one came
    End end = End::Open;                // how the connection ended
    Clock::time_point answered;         // the commit was answered, or read when it is not
    Clock::time_point clientClosed;     // the client's close message was read
};

void PrintTo(Seen::End end, std::ostream *out)
{
    static const char *const names[] = {"still open", "ended", "reset", "silent too long"};
    *out << names[static_cast<int>(end)];
}

// One WebSocket message from the client, unmasked.
struct Frame {
    int opcode = 0;
    QByteArray payload;
};

// The engine's end of one connection, on plain blocking sockets.
class RawConnection {
public:
    explicit RawConnection(int fd)
        : m_fd(fd)
    {
        const timeval timeout{std::chrono::duration_cast<std::chrono::seconds>(patience).count(), 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        // Every write leaves as a segment of its own, as a server's do.
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~RawConnection() { ::close(m_fd); }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    Seen::End end() const { return m_end; }

    void write(const QByteArray &bytes) const
    {
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(m_fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent),
                                     MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return; // what went wrong shows in the reads that follow
            sent += n;
        }
    }

    // The client's opening request, up to its blank line.
    std::optional<QByteArray> readRequest()
    {
        qsizetype blank = -1;
        while ((blank = m_buffer.indexOf("\r\n\r\n")) < 0) {
            if (!fill(m_buffer.size() + 1))
                return std::nullopt;
        }
        QByteArray request = m_buffer.left(blank);
        m_buffer.remove(0, blank + 4);
        return request;
    }

    std::optional<Frame> readFrame()
    {
        if (!fill(2))
            return std::nullopt;
        const auto byte = [this](qsizetype i) { return static_cast<quint8>(m_buffer[i]); };
        Frame frame;
        frame.opcode = byte(0) & 0x0f;
        const bool masked = (byte(1) & 0x80) != 0;
        quint64 length = byte(1) & 0x7f;
        qsizetype header = 2;
        if (length == 126) {
            if (!fill(4))
                return std::nullopt;
            length = qFromBigEndian<quint16>(m_buffer.constData() + 2);
            header = 4;
        } else if (length == 127) {
            if (!fill(10))
                return std::nullopt;
            length = qFromBigEndian<quint64>(m_buffer.constData() + 2);
            header = 10;
        }
        const qsizetype maskAt = header;
        if (masked)
            header += 4;
        if (!fill(header + static_cast<qsizetype>(length)))
            return std::nullopt;
        frame.payload = m_buffer.mid(header, static_cast<qsizetype>(length));
        if (masked) {
            for (qsizetype i = 0; i < frame.payload.size(); ++i)
                frame.payload[i] = static_cast<char>(frame.payload[i] ^ m_buffer[maskAt + i % 4]);
        }
        m_buffer.remove(0, header + static_cast<qsizetype>(length));
        return frame;
    }

    // Once the client's end is read, whether the connection was reset: a
    // reset that reaches a socket which has read the peer's end only shows
    // as its pending error. Looked at once the client's system has taken
    // everything sent to it, or reset the connection instead.
    void lookForAReset()
    {
        if (m_end != Seen::End::Eof)
            return;
        tcp_info info{};
        socklen_t size = sizeof info;
        const auto until = Clock::now() + patience;
        while (::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_unacked > 0
               && Clock::now() < until)
            std::this_thread::sleep_for(1ms);
        int error = 0;
        size = sizeof error;
        ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0 || info.tcpi_state == TCP_CLOSE)
            m_end = Seen::End::Reset;
    }

private:
    // Reads until the buffer holds `size` bytes; false once the connection
    // ended (or stayed silent too long) first.
    bool fill(qsizetype size)
    {
        char chunk[4096];
        while (m_buffer.size() < size) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                m_buffer.append(chunk, n);
            } else if (n == 0) {
                m_end = Seen::End::Eof;
                return false;
            } else if (errno != EINTR) {
                m_end = (errno == EAGAIN || errno == EWOULDBLOCK) ? Seen::End::TimedOut : Seen::End::Reset;
                return false;
            }
        }
        return true;
    }

    int m_fd;
    QByteArray m_buffer;
    Seen::End m_end = Seen::End::Open;
};

QByteArray textFrame(const QByteArray &text)
{
    // The engine's messages are short: one byte of length.
    return QByteArray(1, '\x81') + static_cast<char>(text.size()) + text;
}

QByteArray closeFrame(quint16 code)
{
    QByteArray frame("\x88\x02", 2);
    frame.append(static_cast<char>(code >> 8)).append(static_cast<char>(code & 0xff));
    return frame;
}

QByteArray event(const QByteArray &type)
{
    return textFrame(R"({"type":")" + type + R"("})");
}

// An engine of plain sockets on a thread of its own, which upgrades the
// connection by hand and runs one session as the protocol has it up to the
// client's commit, then ends it as told and reads until the client's end.
class RawEngine {
public:
    // What the engine does once the client has committed its audio.
    struct Ending {
        QByteArray answer = "input_audio_buffer.committed"; // the type of the event it sends; none when empty
        // Its close behind the answer, in a write of its own this much later;
        // none when it leaves the close to the client.
        std::optional<std::chrono::microseconds> closeAfter;
    };

    RawEngine()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) == 0 && ::listen(m_listener, 4) == 0
            && ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~RawEngine()
    {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }

    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    bool listening() const { return m_port != 0; }

    void serve(Ending ending)
    {
        m_done = false;
        m_thread = std::thread([this, ending] {
            m_seen = session(ending);
            m_done = true;
        });
    }
    bool done() const { return m_done; }
    Seen seen()
    {
        m_thread.join();
        return m_seen;
    }

private:
    Seen session(const Ending &ending) const
    {
        Seen seen;
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(std::chrono::milliseconds(patience).count())) != 1) {
            seen.trouble = QStringLiteral("no connection");
            return seen;
        }
        RawConnection connection(::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC));
        const std::optional<QByteArray> request = connection.readRequest();
        QByteArray key;
        for (const QByteArray &line : request.value_or(QByteArray()).split('\n')) {
            if (line.toLower().startsWith("sec-websocket-key:"))
                key = line.mid(line.indexOf(':') + 1).trimmed();
        }
        if (key.isEmpty()) {
            seen.trouble = QStringLiteral("no upgrade request");
            return seen;
        }
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1)
                .toBase64();
        connection.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Accept: "
                         + accept + "\r\n\r\n");
        connection.write(event("session.created"));
        const std::optional<Frame> update = connection.readFrame();
        if (!update || !update->payload.contains("session.update")) {
            seen.trouble = QStringLiteral("no session.update");
            return seen;
        }
        connection.write(event("session.updated"));
        for (;;) {
            const std::optional<Frame> frame = connection.readFrame();
            if (!frame) {
                seen.trouble = QStringLiteral("no commit");
                return seen;
            }
            if (frame->payload == LiveSpeech::commitText())
                break;
        }

        seen.answered = Clock::now();
        if (!ending.answer.isEmpty())
            connection.write(event(ending.answer));
        if (ending.closeAfter) {
            if (ending.closeAfter->count() > 0)
                std::this_thread::sleep_for(*ending.closeAfter);
            connection.write(closeFrame(1000));
        }
        // Whatever the client still sends, up to its end.
        while (const std::optional<Frame> frame = connection.readFrame()) {
            if (frame->opcode == 0x8 && !seen.clientCloseCode) {
                seen.clientClosed = Clock::now();
                seen.clientCloseCode =
                    frame->payload.size() >= 2 ? qFromBigEndian<quint16>(frame->payload.constData()) : 1005;
            }
        }
        connection.lookForAReset();
        seen.end = connection.end();
        return seen;
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    Seen m_seen;
};

QCoro::Task<void> ignoreEvent(SpeechEvent)
{
    co_return;
}

std::chrono::milliseconds between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from);
}

struct LiveSpeechClose : ::testing::Test {
    RawEngine engine;

    void SetUp() override { ASSERT_TRUE(engine.listening()); }

    // A session with the engine, connected and with a block of audio sent.
    std::shared_ptr<LiveSpeech> connected(RawEngine::Ending ending, LiveSpeech::Limits limits = {})
    {
        engine.serve(std::move(ending));
        auto live = LiveSpeech::create(
            std::make_unique<URLSpeechSocket>(LiveSpeech::realtimeURL(engine.baseUrl())), limits);
        EXPECT_EQ(settle(live->connect(ignoreEvent, [](std::exception_ptr) {})).failure(), std::nullopt);
        live->append(QByteArray(3200, '\x01'));
        return live;
    }

    // What the engine saw, once the connection ended.
    Seen seen()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return engine.done(); }, 2 * 30000));
        return engine.seen();
    }
};

} // namespace

TEST_F(LiveSpeechClose, AnEngineThatClosesRightBehindTheAcknowledgementReadsTheAnswerBeforeTheConnectionEnds)
{
    // The engine's close comes in a write of its own right behind the
    // acknowledgement: at once, or a fifth of a millisecond later. A client
    // that closes the connection when the acknowledgement comes has it reset
    // by its system as soon as the engine's close reaches it (or finds it
    // unread), and the engine may lose the client's answer.
    const struct {
        const char *name;
        std::chrono::microseconds closeAfter;
    } cases[] = {
        {"back to back", 0us},
        {"0.2 ms apart", 200us},
    };
    for (const auto &c : cases) {
        for (int round = 0; round < 25; ++round) {
            SCOPED_TRACE(::testing::Message() << c.name << ", round " << round);
            const auto live = connected({.closeAfter = c.closeAfter});
            EXPECT_EQ(settle(live->finish()).failure(), std::nullopt);
            const Seen engineSaw = seen();
            ASSERT_EQ(engineSaw.trouble, QString());
            EXPECT_EQ(engineSaw.clientCloseCode, 1000) << "the answer to the engine's close";
            EXPECT_EQ(engineSaw.end, Seen::End::Eof) << "ended by the client's system without a reset";
        }
    }
}

TEST_F(LiveSpeechClose, AnEngineThatNeverClosesIsClosedAfterItsMomentWithoutHoldingUpTheFinish)
{
    // finish() returns once the acknowledgement is in, and the session is
    // let go of at once; the client closes by itself once the engine's moment
    // has passed.
    const LiveSpeech::Limits limits{.engineCloseWait = 3s};
    auto live = connected({}, limits);
    const auto finishing = Clock::now();
    EXPECT_EQ(settle(live->finish()).failure(), std::nullopt);
    EXPECT_LT(between(finishing, Clock::now()).count(), limits.engineCloseWait.count()) << "ms that finish() took";
    const std::weak_ptr<LiveSpeech> session = live;
    live.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.expired(); }, 10000));
    const auto released = Clock::now();

    const Seen engineSaw = seen();
    ASSERT_EQ(engineSaw.trouble, QString());
    EXPECT_EQ(engineSaw.clientCloseCode, 1001);
    EXPECT_GE(between(engineSaw.answered, engineSaw.clientClosed).count(), limits.engineCloseWait.count())
        << "ms from the acknowledgement to the client's close";
    EXPECT_TRUE(released < engineSaw.clientClosed) << "the session was let go of before the connection closed";
    EXPECT_EQ(engineSaw.end, Seen::End::Eof);
}

TEST_F(LiveSpeechClose, ASessionThatEndsWithoutTheAcknowledgementClosesAtOnce)
{
    // Nothing comes from an engine that has failed or has not answered yet:
    // the client goes away without giving it the moment.
    const LiveSpeech::Limits limits{.finishTimeout = 300ms, .engineCloseWait = 10s};
    const struct {
        const char *name;
        QByteArray answer;
        bool cancel;
    } cases[] = {
        {"an error instead of the acknowledgement", "error", false},
        {"no answer in time", {}, false},
        {"cancelled while finishing", {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto live = connected({.answer = c.answer, .closeAfter = std::nullopt}, limits);
        if (c.cancel)
            QTimer::singleShot(100ms, [live] { live->cancel(); });
        EXPECT_TRUE(settle(live->finish()).error);
        const Seen engineSaw = seen();
        ASSERT_EQ(engineSaw.trouble, QString());
        EXPECT_EQ(engineSaw.clientCloseCode, 1001);
        EXPECT_LT(between(engineSaw.answered, engineSaw.clientClosed).count(), limits.engineCloseWait.count())
            << "ms from the commit to the client's close";
    }
}
