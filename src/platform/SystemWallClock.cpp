/*
 * Reports jumps of the wall clock by watching its offset from a monotonic timer. logind's wake
 * signal and a periodic look both lead to jumped(), and each stores the new offset first, so the
 * next look measures from there.
 */
#include "SystemWallClock.h"

#include <QDateTime>

#include <cstdlib>
#include <utility>

namespace kolvi {

namespace {

const QString logind = QStringLiteral("org.freedesktop.login1");
const QString logindPath = QStringLiteral("/org/freedesktop/login1");
const QString logindManager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

SystemWallClock::SystemWallClock(QDBusConnection systemBus, std::chrono::milliseconds checkEvery,
                                 std::chrono::milliseconds tolerance, QObject *parent)
    : WallClock(parent)
    , m_bus(std::move(systemBus))
    , m_tolerance(tolerance)
{
    // Has to run before offset(), which reads the time elapsed since this start.
    m_monotonic.start();
    m_offset = offset();
    // Only logind itself may say the computer woke.
    m_bus.connect(logind, logindPath, logindManager, QStringLiteral("PrepareForSleep"), this,
                  SLOT(onPrepareForSleep(bool)));
    m_check.setInterval(checkEvery);
    connect(&m_check, &QTimer::timeout, this, [this] { look(); });
    m_check.start();
}

SystemWallClock::~SystemWallClock()
{
    m_bus.disconnect(logind, logindPath, logindManager, QStringLiteral("PrepareForSleep"), this,
                     SLOT(onPrepareForSleep(bool)));
}

Timestamp SystemWallClock::now() const
{
    return Timestamp::now();
}

// Stays about constant while both clocks run alike; setting the time an hour ahead raises it by
// 3,600,000.
qint64 SystemWallClock::offset() const
{
    return QDateTime::currentMSecsSinceEpoch() - m_monotonic.elapsed();
}

void SystemWallClock::onPrepareForSleep(bool sleeping)
{
    if (sleeping)
        return;
    m_offset = offset();
    Q_EMIT jumped();
}

void SystemWallClock::look()
{
    // Smaller shifts leave m_offset alone, so they add up: at a tolerance of 2 s, two steps of 1.5
    // s are reported at the second.
    const qint64 current = offset();
    if (std::abs(current - m_offset) <= m_tolerance.count())
        return;
    m_offset = current;
    Q_EMIT jumped();
}

} // namespace kolvi
