#pragma once

#include "CalendarBackend.h"

#include <chrono>
#include <utility>

namespace kolvi {

// A calendar service in memory for tests: holds the items it gives, answers
// or not, and counts the reads. Items are returned whatever range is asked
// for; the range of the last read is kept for the test to check.
class FakeCalendarBackend : public CalendarBackend {
    Q_OBJECT

public:
    using CalendarBackend::CalendarBackend;

    void setItems(QList<CalendarItem> items) { m_items = std::move(items); }
    void setReachable(bool reachable) { m_reachable = reachable; }
    // Reads that answer but leave a calendar out say so with this text.
    void setPartialFailure(QString failure) { m_partialFailure = std::move(failure); }
    // How long a read takes; it gives the items as they were when it began.
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }
    // Announces a change, as the service does when a calendar changes.
    void announceChange() { Q_EMIT changed(); }

    int reads() const noexcept { return m_reads; }
    int probes() const noexcept { return m_probes; }
    Timestamp lastFrom() const noexcept { return m_lastFrom; }
    Timestamp lastTo() const noexcept { return m_lastTo; }

    QCoro::Task<bool> reachable() override;
    QCoro::Task<CalendarReading> events(Timestamp from, Timestamp to) override;

private:
    QList<CalendarItem> m_items;
    bool m_reachable = true;
    QString m_partialFailure;
    std::chrono::milliseconds m_delay{0};
    int m_reads = 0;
    int m_probes = 0;
    Timestamp m_lastFrom;
    Timestamp m_lastTo;
};

} // namespace kolvi
