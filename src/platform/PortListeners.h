#pragma once

#include <QtGlobal>

#include <memory>

namespace kolvi {

// Who listens on a TCP port of this machine's loopback interface.
enum class ListenerOwner {
    None,        // nobody listens there
    CurrentUser, // a socket of this process's user
    OtherUser,   // a socket of another user: never to be sent anything
};

// The listening sockets of this machine, asked for one port at a time. Any
// address a loopback client could reach counts: 127.0.0.0/8, ::1, the
// wildcard addresses and IPv4 mapped into IPv6. Asking may fail (no /proc,
// no socket diagnostics); the answer is then OtherUser whatever listens there,
// since no listener can be shown to be the user's own, so that nothing is
// sent on a guess. A port with listeners of several users is OtherUser.
class PortListeners {
public:
    virtual ~PortListeners();

    virtual ListenerOwner owner(quint16 port) const = 0;
};

// This machine's listeners (NetlinkPortListeners, with /proc where the
// kernel cannot be asked), one instance shared by every caller.
std::shared_ptr<const PortListeners> systemPortListeners();

} // namespace kolvi
