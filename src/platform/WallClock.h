#pragma once

#include "base/Timestamp.h"

#include <QObject>

namespace kolvi {

// The time of day as the user's calendar reads it. Timers count on the
// monotonic clock, which stands still while the computer sleeps and ignores
// the time being set; this clock says when the two parted. Main thread.
class WallClock : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~WallClock() override;

    virtual Timestamp now() const = 0;

Q_SIGNALS:
    // The wall clock moved other than by running on: the computer woke from
    // sleep or the time was set. Timers armed before are off by the jump.
    void jumped();
};

} // namespace kolvi
