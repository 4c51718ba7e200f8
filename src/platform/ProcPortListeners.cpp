#include "ProcPortListeners.h"

#include "ListenerCensus.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

// One line of /proc/net/tcp (tcp6 has 32 hex digits per address):
//
//   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode
//    0: 0100007F:45C7 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 66945 1 …
//
// The address is the kernel's 32-bit words in network byte order, each
// printed as a number of the machine's own byte order (so "0100007F" is
// 127.0.0.1 on a little-endian machine); the port is a plain number; the uid
// is the socket creator's, as the reader's user namespace sees it.

namespace kolvi {
namespace {

constexpr QByteArrayView listenState = "0A";

// The fields of a line: 0 "sl:", 1 local address, 2 remote address, 3 state,
// 4 queues, 5 timer, 6 retransmits, 7 uid.
constexpr qsizetype localField = 1;
constexpr qsizetype stateField = 3;
constexpr qsizetype uidField = 7;

enum class Presence { Required, MayBeAbsent };

// The whole file, or nothing when it cannot be read. A missing file that
// may be absent reads as empty.
std::optional<QByteArray> readTable(const QString &path, Presence presence)
{
    const QByteArray name = path.toLocal8Bit();
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT && presence == Presence::MayBeAbsent)
            return QByteArray();
        return std::nullopt;
    }
    // Large reads let the kernel write the table in as few passes as it can.
    QByteArray text;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        text.append(buffer.data(), got);
    }
    ::close(fd);
    return text;
}

// The bytes of an address as the table prints it, in network order.
std::optional<QByteArray> addressBytes(QByteArrayView hex)
{
    if (hex.isEmpty() || hex.size() % 8 != 0)
        return std::nullopt;
    QByteArray bytes;
    for (qsizetype at = 0; at < hex.size(); at += 8) {
        bool ok = false;
        const quint32 word = hex.sliced(at, 8).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        // Printed from memory as a native number: its bytes in memory are
        // the address's bytes.
        char raw[4];
        std::memcpy(raw, &word, sizeof raw);
        bytes.append(raw, sizeof raw);
    }
    return bytes;
}

// Adds the table's listeners on `port` to the census; false when the table
// is not in the form described at the top of this file.
bool count(const QByteArray &table, quint16 port, ListenerCensus &census)
{
    if (table.isEmpty())
        return true; // a table that may be absent and is
    const QList<QByteArray> lines = table.split('\n');
    if (!lines.first().contains("local_address"))
        return false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].simplified();
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() <= uidField)
            return false;
        const QByteArray &local = fields[localField];
        const qsizetype colon = local.indexOf(':');
        if (colon < 0)
            return false;
        bool ok = false;
        const uint localPort = local.sliced(colon + 1).toUInt(&ok, 16);
        if (!ok || localPort > 0xffff)
            return false;
        const std::optional<QByteArray> address = addressBytes(QByteArrayView(local).first(colon));
        if (!address || (address->size() != 4 && address->size() != 16))
            return false;
        const uint owner = fields[uidField].toUInt(&ok, 10);
        if (!ok)
            return false;
        if (fields[stateField] == listenState && localPort == port)
            census.add(*address, owner);
    }
    return true;
}

} // namespace

ProcPortListeners::ProcPortListeners(QString procRoot)
    : m_procRoot(std::move(procRoot))
{
}

ListenerOwner ProcPortListeners::owner(quint16 port) const
{
    const std::optional<QByteArray> ipv4 = readTable(m_procRoot + QStringLiteral("/net/tcp"), Presence::Required);
    const std::optional<QByteArray> ipv6 = readTable(m_procRoot + QStringLiteral("/net/tcp6"), Presence::MayBeAbsent);
    if (!ipv4 || ipv4->isEmpty() || !ipv6)
        return ListenerOwner::OtherUser;
    ListenerCensus census;
    if (!count(*ipv4, port, census) || !count(*ipv6, port, census))
        return ListenerOwner::OtherUser;
    return census.owner();
}

} // namespace kolvi
