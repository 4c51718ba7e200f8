#pragma once

#include <QByteArrayView>

namespace kolvi {

// Whether a client connecting to a loopback address could end up on a
// socket bound to `address` (4 or 16 bytes, network order): 127.0.0.0/8,
// ::1, the wildcard addresses, and IPv4 addresses of those kinds mapped
// into IPv6. Any other size is not reachable.
bool reachableFromLoopback(QByteArrayView address);

} // namespace kolvi
