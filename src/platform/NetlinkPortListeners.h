#pragma once

#include "PortListeners.h"

#include <memory>
#include <optional>

namespace kolvi {

// The listening sockets as the kernel reports them through its socket
// diagnostics (NETLINK_SOCK_DIAG): only TCP sockets in the LISTEN state, of
// IPv4 and IPv6, with the uid of each socket's creator. The same rules as
// ProcPortListeners: a socket on the port whose local address a loopback
// client could reach counts, and one of another user makes the port
// OtherUser. The kernel walks only its table of listening sockets for this,
// where /proc/net/tcp walks every connection's bucket too.
//
// Where the kernel cannot be asked (no socket diagnostics, a sandbox that
// refuses netlink, an answer in a form this reader does not know), `fallback`
// answers instead.
//
// The sockets are those of the asking thread's network namespace.
// Thread-safe: each question opens a socket of its own.
class NetlinkPortListeners final : public PortListeners {
public:
    explicit NetlinkPortListeners(std::shared_ptr<const PortListeners> fallback);

    ListenerOwner owner(quint16 port) const override;

    // The kernel's answer alone: nothing when it cannot be asked.
    static std::optional<ListenerOwner> askKernel(quint16 port);

private:
    std::shared_ptr<const PortListeners> m_fallback;
};

} // namespace kolvi
