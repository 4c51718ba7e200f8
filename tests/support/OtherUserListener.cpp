/*
 * Forks a child that changes to another uid, listens on a loopback port and reports to the parent
 * through a pipe. The pipe carries the two bytes of the port first, read by the constructor, and
 * then one byte per connection, which wasConnected() waits for. Nothing marks which is which, so
 * that order must hold.
 */
#include "OtherUserListener.h"

#include <cerrno>
#include <csignal>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kolvi::testing {
namespace {

// The child's whole life. Only system calls: it was forked from a process
// with threads.
[[noreturn]] void listenAs(uid_t uid, int reports)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The groups and the gid go first: after setuid() the process is no longer root and could not
    // change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
        ::_exit(1);
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the kernel picks a free one, which getsockname() then fetches.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(server, 16) != 0 || ::getsockname(server, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        ::_exit(1);
    const in_port_t port = address.sin_port; // network order
    if (::write(reports, &port, sizeof port) != sizeof port)
        ::_exit(1);
    for (;;) {
        const int client = ::accept(server, nullptr, nullptr);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            ::_exit(1);
        }
        const char word = 'c';
        if (::write(reports, &word, 1) != 1)
            ::_exit(1);
        ::close(client);
    }
}

} // namespace

OtherUserListener::OtherUserListener(uid_t uid)
{
    if (::geteuid() != 0)
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    m_child = ::fork();
    if (m_child == 0) {
        ::close(fds[0]);
        // Does not return, so the child never runs the rest of the constructor.
        listenAs(uid, fds[1]);
    }
    ::close(fds[1]);
    m_reports = fds[0];
    if (m_child < 0)
        return;
    in_port_t port = 0;
    ssize_t got = 0;
    // The parent's write end is closed by now, so a child that exits early ends this read with 0
    // bytes instead of leaving it waiting.
    do
        got = ::read(m_reports, &port, sizeof port);
    while (got < 0 && errno == EINTR);
    if (got == sizeof port)
        m_port = ntohs(port);
}

OtherUserListener::~OtherUserListener()
{
    if (m_child > 0) {
        ::kill(m_child, SIGKILL);
        int status = 0;
        while (::waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_reports >= 0)
        ::close(m_reports);
}

bool OtherUserListener::wasConnected(std::chrono::milliseconds wait)
{
    if (m_connected || m_reports < 0)
        return m_connected;
    pollfd readable{m_reports, POLLIN, 0};
    // A child that has exited can wake poll() with a hang-up alone, hence the test for POLLIN.
    if (::poll(&readable, 1, static_cast<int>(wait.count())) == 1 && (readable.revents & POLLIN) != 0) {
        char word = 0;
        m_connected = ::read(m_reports, &word, 1) == 1;
    }
    return m_connected;
}

} // namespace kolvi::testing
