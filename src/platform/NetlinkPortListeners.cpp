/*
 * Asks the kernel over netlink for the listening TCP sockets, one dump for IPv4 and one for IPv6,
 * and feeds those on the wanted port to a ListenerCensus. An answer that is incomplete or
 * unexpected discards the whole census instead of yielding a partial one. The fallback is
 * consulted only then.
 */
#include "NetlinkPortListeners.h"

#include "ListenerCensus.h"
#include "ProcPortListeners.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kolvi {
namespace {

// A socket closed when it goes.
class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice.
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Adds the listeners of one address family on `port` to the census; false
// when the kernel could not be asked or answered in an unknown form.
bool count(int fd, quint8 family, quint16 port, ListenerCensus &census)
{
    struct Request {
        nlmsghdr header;
        inet_diag_req_v2 body;
    };
    Request request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    // Both dumps use the same socket, one after the other. With the family as sequence number, a
    // message left from the other dump is recognised below.
    request.header.nlmsg_seq = family;
    request.body.sdiag_family = family;
    request.body.sdiag_protocol = IPPROTO_TCP;
    // The field is a bit mask with one bit per TCP state, so the state's number is a shift count.
    request.body.idiag_states = 1U << TCP_LISTEN;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent = -1;
    do {
        sent = ::sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != ssize_t(sizeof request))
        return false;

    // Aligned because the bytes are read in place as message headers.
    alignas(nlmsghdr) std::array<char, 32 * 1024> buffer;
    // A dump may span several datagrams, each holding several messages. Only the closing
    // NLMSG_DONE can end this loop with success.
    for (;;) {
        sockaddr_nl from{};
        iovec part{buffer.data(), buffer.size()};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t got = ::recvmsg(fd, &message, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Only the kernel's own answer counts (sender 0), whole.
        if (got <= 0 || (message.msg_flags & MSG_TRUNC) || message.msg_namelen != sizeof from
            || from.nl_family != AF_NETLINK || from.nl_pid != 0)
            return false;
        // Signed, as the macros expect: a length that would go below zero
        // ends the walk instead of wrapping round.
        int length = static_cast<int>(got);
        for (auto *header = reinterpret_cast<const nlmsghdr *>(buffer.data()); NLMSG_OK(header, length);
             header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_seq != family)
                return false;
            if (header->nlmsg_type == NLMSG_DONE) {
                // A dump cut short says so in its end.
                int status = 0;
                if (header->nlmsg_len >= NLMSG_LENGTH(sizeof status))
                    std::memcpy(&status, NLMSG_DATA(header), sizeof status);
                return status == 0;
            }
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY
                || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return false; // NLMSG_ERROR among them
            // Copied out of the buffer, so the fields are read from a properly typed object.
            inet_diag_msg socket;
            std::memcpy(&socket, NLMSG_DATA(header), sizeof socket);
            if (socket.idiag_family != family)
                return false;
            // The request filters by state but not by port, so the port is compared here. It
            // arrives in network order: 8080 is sent as the bytes 1F 90. The address field has
            // room for 16 bytes, of which IPv4 uses the first four.
            if (socket.idiag_state == TCP_LISTEN && ntohs(socket.id.idiag_sport) == port)
                census.add(QByteArrayView(reinterpret_cast<const char *>(socket.id.idiag_src), family == AF_INET ? 4 : 16),
                           socket.idiag_uid);
        }
        // A datagram walked to its end leaves exactly zero. Anything else means a message that did
        // not fit, and a listener might have been missed.
        if (length != 0)
            return false; // a message cut in the middle
    }
}

} // namespace

NetlinkPortListeners::NetlinkPortListeners(std::shared_ptr<const PortListeners> fallback)
    : m_fallback(std::move(fallback))
{
}

std::optional<ListenerOwner> NetlinkPortListeners::askKernel(quint16 port)
{
    const Socket socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (socket.fd() < 0)
        return std::nullopt;
    ListenerCensus census;
    // Both families must answer. With one missing, another user's listener could go unseen and the
    // port be reported as our own.
    if (!count(socket.fd(), AF_INET, port, census) || !count(socket.fd(), AF_INET6, port, census))
        return std::nullopt;
    return census.owner();
}

ListenerOwner NetlinkPortListeners::owner(quint16 port) const
{
    // ListenerOwner::None is an answer too and is returned as such; only an empty optional leads
    // to the fallback.
    if (const std::optional<ListenerOwner> answer = askKernel(port))
        return *answer;
    // With nobody left to ask, the port is treated as foreign, as PortListeners requires of a
    // failed question.
    return m_fallback ? m_fallback->owner(port) : ListenerOwner::OtherUser;
}

std::shared_ptr<const PortListeners> systemPortListeners()
{
    // Built on the first call; the language makes this initialisation run once even when threads
    // arrive together.
    static const auto listeners =
        std::make_shared<const NetlinkPortListeners>(std::make_shared<const ProcPortListeners>());
    return listeners;
}

} // namespace kolvi
