#pragma once

#include "WallClock.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTimer>

#include <chrono>

namespace kolvi {

// The system's wall clock. It reports a jump when logind says the computer
// woke up (PrepareForSleep(false) on the system bus, when there is one), and
// when a periodic look finds the wall clock moved away from the monotonic
// clock by more than `tolerance` (a sleep logind did not report, the time
// being set).
class SystemWallClock final : public WallClock {
    Q_OBJECT

public:
    explicit SystemWallClock(QDBusConnection systemBus = QDBusConnection::systemBus(),
                             std::chrono::milliseconds checkEvery = std::chrono::seconds(15),
                             std::chrono::milliseconds tolerance = std::chrono::seconds(2),
                             QObject *parent = nullptr);
    ~SystemWallClock() override;

    Timestamp now() const override;

private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);

private:
    void look();
    qint64 offset() const;

    QDBusConnection m_bus;
    std::chrono::milliseconds m_tolerance;
    QElapsedTimer m_monotonic;
    QTimer m_check;
    qint64 m_offset = 0; // wall clock minus monotonic clock, milliseconds
};

} // namespace kolvi
