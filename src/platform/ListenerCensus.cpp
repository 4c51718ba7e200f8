/*
 * Decides which bound addresses a loopback client could reach, and folds the sockets that pass
 * into two flags from which the owner is read.
 */
#include "ListenerCensus.h"

#include <unistd.h>

namespace kolvi {
namespace {

bool reachableIPv4(QByteArrayView address)
{
    if (static_cast<unsigned char>(address[0]) == 127)
        return true;
    for (const char byte : address) {
        if (byte != 0)
            return false;
    }
    return true;
}

} // namespace

bool ListenerCensus::reachableFromLoopback(QByteArrayView address)
{
    if (address.size() == 4)
        return reachableIPv4(address);
    if (address.size() != 16)
        return false;
    // Plain char may be signed, and 0xff would then never compare equal.
    const auto at = [&address](qsizetype i) { return static_cast<unsigned char>(address[i]); };
    for (qsizetype i = 0; i < 10; ++i) {
        if (at(i) != 0)
            return false;
    }
    if (at(10) == 0xff && at(11) == 0xff) // ::ffff:a.b.c.d
        return reachableIPv4(address.sliced(12));
    for (qsizetype i = 10; i < 15; ++i) {
        if (at(i) != 0)
            return false;
    }
    return at(15) == 0 || at(15) == 1; // :: or ::1
}

// Flags are only ever set, so the order in which sockets are added does not matter.
void ListenerCensus::add(QByteArrayView address, uid_t creator)
{
    if (!reachableFromLoopback(address))
        return;
    (creator == ::geteuid() ? m_own : m_other) = true;
}

ListenerOwner ListenerCensus::owner() const
{
    // Tested first, so that one foreign socket outweighs any number of our own.
    if (m_other)
        return ListenerOwner::OtherUser;
    return m_own ? ListenerOwner::CurrentUser : ListenerOwner::None;
}

} // namespace kolvi
