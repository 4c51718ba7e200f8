#pragma once

#include "PortListeners.h"

#include <QByteArrayView>

#include <sys/types.h>

namespace kolvi {

// The listening sockets on one port, as a reader of the machine's socket
// tables meets them, added up into ListenerOwner by the rules of
// PortListeners: a socket counts when a client connecting to a loopback
// address could end up on it, and one of another user makes the port
// OtherUser.
class ListenerCensus {
public:
    // One listening socket on the port: its local address (4 or 16 bytes,
    // network order) and the uid of its creator.
    void add(QByteArrayView address, uid_t creator);

    ListenerOwner owner() const;

    // Whether a client connecting to a loopback address could end up on a
    // socket bound to `address`: 127.0.0.0/8, ::1, the wildcard addresses,
    // and IPv4 addresses of those kinds mapped into IPv6. Any other size is
    // not reachable.
    static bool reachableFromLoopback(QByteArrayView address);

private:
    bool m_own = false;
    bool m_other = false;
};

} // namespace kolvi
