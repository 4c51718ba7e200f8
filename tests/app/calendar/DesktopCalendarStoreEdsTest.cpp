// The calendar store over the desktop's calendar service (Evolution Data
// Server) on a private bus, with a local calendar the test fills.

#include "calendar/DesktopCalendarStore.h"

#include "AppSettings.h"
#include "EdsCalendarBackend.h"
#include "PrivateCalendarService.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace kolvi {
namespace {

// The service, counted: how often the store reads it.
class CountingBackend : public CalendarBackend {
public:
    explicit CountingBackend(std::shared_ptr<CalendarBackend> inner)
        : m_inner(std::move(inner))
    {
        connect(m_inner.get(), &CalendarBackend::changed, this, &CalendarBackend::changed);
    }

    int reads() const noexcept { return m_reads; }
    // Whether no read has run for `quiet`: none under way, none ended lately.
    bool idleFor(std::chrono::milliseconds quiet) const
    {
        return m_ended == m_reads && m_clock.elapsed() - m_lastEnd >= quiet.count();
    }

    QCoro::Task<bool> reachable() override { return m_inner->reachable(); }
    QCoro::Task<CalendarReading> events(Timestamp from, Timestamp to) override
    {
        const int read = ++m_reads;
        const qint64 began = m_clock.elapsed();
        std::shared_ptr<CalendarBackend> inner = m_inner;
        CalendarReading reading = co_await inner->events(from, to);
        ++m_ended;
        m_lastEnd = m_clock.elapsed();
        m_history += QStringLiteral("read %1, %2–%3 ms: %4 items%5")
                         .arg(read)
                         .arg(began)
                         .arg(m_clock.elapsed())
                         .arg(reading.items.size())
                         .arg(reading.failure.isEmpty() ? QString() : QStringLiteral(", ") + reading.failure);
        co_return reading;
    }

    // What each read gave, for a failure's message.
    std::string history() const { return m_history.join(u'\n').toStdString(); }

private:
    std::shared_ptr<CalendarBackend> m_inner;
    int m_reads = 0;
    int m_ended = 0;
    qint64 m_lastEnd = 0;
    QElapsedTimer m_clock = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
    QStringList m_history;
};

QString utc(Timestamp moment)
{
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(moment.unixSeconds()), Qt::UTC)
        .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString callEvent(const QString &uid, const QString &summary, Timestamp start)
{
    return QStringLiteral("BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:%2\r\nDTSTART:%3\r\n"
                          "DTEND:%4\r\nATTENDEE;CN=Jane Doe:mailto:jane@example.com\r\n"
                          "LOCATION:https://zoom.us/j/123456789\r\nEND:VEVENT\r\n")
        .arg(uid, summary, utc(start), utc(start.addingSeconds(1'800)));
}

QStringList titles(const QList<CalendarEvent> &events)
{
    QStringList list;
    for (const CalendarEvent &event : events)
        list.append(event.title);
    return list;
}

TEST(DesktopCalendarStoreEds, CreatedEventsAppearAndAChangeCostsOneRead)
{
    testing::PrivateCalendarService service;
    QString why;
    if (!service.start(&why))
        GTEST_SKIP() << "no private calendar service: " << why.toStdString();
    service.createCalendar(QStringLiteral("Work"));
    const Timestamp start(std::floor(Timestamp::now().secondsSinceReference()) + 3'600);
    service.addEvent(callEvent(QStringLiteral("review"), QStringLiteral("Design review"), start));
    service.addEvent(callEvent(QStringLiteral("sync"), QStringLiteral("Weekly sync"), start.addingSeconds(-600)));
    service.addEvent(QStringLiteral("BEGIN:VEVENT\r\nUID:focus\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Focus time\r\n"
                                    "DTSTART:%1\r\nDTEND:%2\r\nEND:VEVENT\r\n")
                         .arg(utc(start), utc(start.addingSeconds(3'600))));

    AppSettings::open()->setValue(QStringLiteral("CalendarAccess"), QStringLiteral("granted"));
    auto backend = std::make_shared<CountingBackend>(std::make_shared<EdsCalendarBackend>());
    DesktopCalendarStore store(true, backend);
    // The first read meets the calendar service's processes just started,
    // which can be slow on a busy machine: a calendar that does not open in
    // time is left out, and read again 15 s later, so the bound is generous.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.upcoming().isEmpty(); }, 240'000)) << backend->history();
    EXPECT_EQ(store.access(), DesktopCalendarStore::Access::Granted);
    EXPECT_EQ(titles(store.upcoming()), (QStringList{QStringLiteral("Weekly sync"), QStringLiteral("Design review")}));
    EXPECT_EQ(store.upcoming()[1].attendees, QStringList{QStringLiteral("Jane Doe")});
    EXPECT_EQ(store.upcoming()[1].joinURL, QStringLiteral("https://zoom.us/j/123456789"));

    // Settle: reads may still follow from the store's start (the service
    // announces the calendar's first items as changes). Two seconds without
    // one is past the store's one-second pause after a change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend->idleFor(std::chrono::seconds(2)); }, 60'000)) << backend->history();
    const int before = backend->reads();
    service.modifyEvent(callEvent(QStringLiteral("review"), QStringLiteral("Design review (moved)"), start));
    service.modifyEvent(callEvent(QStringLiteral("sync"), QStringLiteral("Weekly sync (moved)"), start.addingSeconds(-600)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles(store.upcoming()).contains(QStringLiteral("Weekly sync (moved)")); },
                                60'000))
        << backend->history();
    EXPECT_EQ(titles(store.upcoming()),
              (QStringList{QStringLiteral("Weekly sync (moved)"), QStringLiteral("Design review (moved)")}));
    QTest::qWait(2'000);
    // Both changes usually arrive within the store's one-second pause and
    // cost one read; on a busy machine the service may announce them further
    // apart. Never a read per event, nor the calendar opened again.
    EXPECT_GE(backend->reads(), before + 1);
    EXPECT_LE(backend->reads(), before + 2) << backend->history();
}

} // namespace
} // namespace kolvi
