#pragma once

#include <chrono>
#include <cstdint>

#include <sys/types.h>

namespace kolvi::testing {

// A TCP socket that another user's program listens on at 127.0.0.1, for the
// checks that keep the application's calls away from such sockets: a child
// process that takes another uid and listens on a free port. It accepts
// every connection, reads what comes and counts the connections. Only root
// can take another uid; for anyone else port() is 0.
class OtherUserListener {
public:
    // The uid of "nobody" on Debian.
    static constexpr uid_t nobody = 65534;

    explicit OtherUserListener(uid_t uid = nobody);
    ~OtherUserListener(); // ends the child and waits for it

    OtherUserListener(const OtherUserListener &) = delete;
    OtherUserListener &operator=(const OtherUserListener &) = delete;

    // The port it listens on, or 0 when it could not be set up.
    std::uint16_t port() const { return m_port; }

    // Whether a client connected to it, waiting at most `wait` for word of
    // a connection.
    bool wasConnected(std::chrono::milliseconds wait);

private:
    pid_t m_child = -1;
    int m_reports = -1; // the child writes one byte per accepted connection
    std::uint16_t m_port = 0;
    bool m_connected = false;
};

} // namespace kolvi::testing
