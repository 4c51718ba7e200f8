#pragma once

#include "PortListeners.h"

#include <QString>

namespace kolvi {

// The listening sockets as Linux shows them in <procRoot>/net/tcp and
// <procRoot>/net/tcp6: the LISTEN entries (state 0A) on the port whose local
// address a loopback client could reach (127.0.0.0/8, 0.0.0.0, ::1, :: and
// IPv4 addresses of those kinds mapped into IPv6), each with the uid of the
// socket's creator, compared with this process's effective uid. Several
// entries may share a port (IPv4 and IPv6, SO_REUSEPORT); one of another
// user among them makes the port OtherUser.
//
// Every question reads both tables afresh; nothing is kept between calls.
//
// Tables that cannot be read:
// - net/tcp missing or unreadable, net/tcp6 present but unreadable, or a
//   table in a form this reader does not know: no listener can be shown to
//   be the user's own, so the answer is OtherUser and nothing gets sent;
// - net/tcp6 missing: the kernel runs without IPv6 (ipv6.disable=1), so no
//   IPv6 socket can listen; the IPv4 table alone decides.
//
// The tables are those of the reading thread's network namespace, which is
// the one whose loopback interface the application's connections use.
// Thread-safe: it holds nothing but the folder's path.
class ProcPortListeners final : public PortListeners {
public:
    explicit ProcPortListeners(QString procRoot = QStringLiteral("/proc"));

    ListenerOwner owner(quint16 port) const override;

private:
    QString m_procRoot;
};

} // namespace kolvi
