/*
 * Moves a stored time by hand and signals after the new time is in place.
 */
#include "FakeWallClock.h"

namespace kolvi {

FakeWallClock::FakeWallClock(Timestamp start, QObject *parent)
    : WallClock(parent)
    , m_now(start)
{
}

void FakeWallClock::advance(double seconds)
{
    m_now = m_now.addingSeconds(seconds);
    Q_EMIT jumped();
}

} // namespace kolvi
