#pragma once

#include "WallClock.h"

namespace kolvi {

// A wall clock a test moves. Every move is reported as a jump, so that the
// clock's users look at once instead of waiting for their timers: a short
// move stands for time running on, a long one for a sleep.
class FakeWallClock final : public WallClock {
    Q_OBJECT

public:
    explicit FakeWallClock(Timestamp start, QObject *parent = nullptr);

    Timestamp now() const override { return m_now; }

    void advance(double seconds);

private:
    Timestamp m_now;
};

} // namespace kolvi
