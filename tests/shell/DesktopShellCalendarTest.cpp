/*
 * Builds a real Shell on a temporary library and checks how the calendar store, its adapter and
 * the meeting reminders work together. The helper shell hands one reminders object to both the
 * library store and the calendar factory, and callers let the content appear before they look at
 * the calendar. The tests follow sample calls from the store through the adapter, then a
 * notification response from the fake service through the delegate to the open meeting and its
 * recording. Waiting is done by settling on a condition, while the fake clock moves reminder time
 * forward.
 */
#include "AppIdentity.h"
#include "AppRouter.h"
#include "DesktopShellCalendar.h"
#include "FakeDesktopNotifications.h"
#include "FakeWallClock.h"
#include "Shell.h"
#include "ShellFixture.h"
#include "calendar/CalendarPreview.h"
#include "calendar/DesktopCalendarStore.h"
#include "calendar/MeetingReminders.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;
using Access = DesktopCalendarStore::Access;

namespace {

// A shell on a library of its own whose calendar is the application's: the
// calendar store (disabled, as in tests and the export) behind the adapter,
// with the reminders it is given.
struct CalendarShell {
    // Declared first and so destroyed last: the library folder outlasts the shell that works in
    // it.
    QTemporaryDir temp;
    std::shared_ptr<SilentRecorder> recorder = std::make_shared<SilentRecorder>();
    std::unique_ptr<Shell> shell;
    // Filled by a lambda that holds this object's address. The struct can be neither copied nor
    // moved, so that address stays good.
    QStringList err;

    explicit CalendarShell(QStringList flags, std::shared_ptr<MeetingReminders> reminders = {})
    {
        Shell::Options options;
        flags.prepend(QStringLiteral("kolvi"));
        options.arguments = LaunchArguments(flags);
        options.store = silentStore(temp.path() + QStringLiteral("/library"), recorder);
        options.store.reminders = reminders;
        options.engines = unreachableEngines();
        // Captures the same reminders that go into the store options above, so the calendar and
        // the library store share one object.
        options.makeCalendar = [reminders](bool enabled) -> std::unique_ptr<ShellCalendar> {
            return std::make_unique<DesktopShellCalendar>(std::make_unique<DesktopCalendarStore>(enabled, nullptr, reminders));
        };
        options.output.out = [](const QString &) {};
        // Does nothing, so an export that ends cannot take the test process with it.
        options.output.exitNow = [](int) {};
        options.output.quit = [] {};
        // The export renders no window here: it ends reporting a failure.
        options.output.err = [this](const QString &line) { err.append(line); };
        options.exportWait = std::chrono::milliseconds(50);
        shell = std::make_unique<Shell>(std::move(options));
    }

    // A scheduled export runs to its end first (a coroutine left waiting
    // would outlive the test).
    ~CalendarShell()
    {
        // Without a scheduled export no error line is expected, and settling would only wait in
        // vain.
        if (shell->delegate().exportScheduled())
            settle([this] { return !err.isEmpty(); });
    }

    DesktopCalendarStore &calendarStore() const
    {
        // The cast holds because the factory above makes no other kind of calendar.
        return static_cast<DesktopShellCalendar *>(shell->calendar())->calendarStore();
    }

    bool appear()
    {
        shell->contentAppeared();
        return settle([this] { return shell->previewApplied(); });
    }
};

// Reminders switched on as in the program (an identity, engines allowed)
// for the test's length.
struct RemindersOn {
    RemindersOn()
    {
        AppIdentity::setApplicationId(QStringLiteral("org.kolvi.Kolvi.Tests"));
        qputenv("VELLORA_NO_ENGINES", "0");
    }
    ~RemindersOn()
    {
        // Both settings belong to the whole process, so later tests would otherwise inherit them.
        qputenv("VELLORA_NO_ENGINES", "1");
        AppIdentity::setApplicationId(QString());
    }
};

// What the views show of calls: their identity, title and times.
QStringList shown(const QList<CalendarEvent> &calls)
{
    // Times are compared to the millisecond. A call without a start keeps an empty last field, as
    // in "planning|Quarterly planning|".
    QStringList lines;
    for (const CalendarEvent &call : calls)
        lines.append(call.id() + u'|' + call.title + u'|' + (call.start ? QString::number(call.start->unixSeconds(), 'f', 3) : QString()));
    return lines;
}

} // namespace

TEST(DesktopShellCalendar, ShowsTheStoreItsCallsAndItsReminders)
{
    auto reminders = std::make_shared<MeetingReminders>();
    auto owned = std::make_unique<DesktopCalendarStore>(false, nullptr, reminders);
    // Taken before the move below, which leaves the unique pointer empty.
    DesktopCalendarStore *store = owned.get();
    DesktopShellCalendar calendar(std::move(owned));
    EXPECT_EQ(calendar.store(), store);
    EXPECT_EQ(calendar.reminders(), reminders.get());
    EXPECT_TRUE(calendar.upcoming().isEmpty());
    EXPECT_EQ(store->access(), Access::NotAsked);

    // One moment serves the preview and the expected samples; a second reading of the clock could
    // shift the times.
    const Timestamp now = Timestamp::now();
    calendar.showPreview(now);
    EXPECT_EQ(store->access(), Access::Granted);
    const QList<CalendarEvent> samples = CalendarPreview::events(now);
    // Keeps two empty lists from passing as equal below.
    ASSERT_EQ(samples.size(), 3);
    EXPECT_EQ(shown(calendar.upcoming()), shown(samples));
    EXPECT_EQ(shown(store->upcoming()), shown(samples));
}

TEST(DesktopShellCalendar, TheCalendarPreviewOfTheExportGrantsAccessWithTheSampleCalls)
{
    struct Case {
        QStringList flags;
        bool preview;
    };
    const QString e = QStringLiteral("--export-ui"), png = QStringLiteral("/tmp/calendar.png");
    const Case cases[] = {
        {{e, png, QStringLiteral("--preview-calendar")}, true},
        {{e, png}, false},
        {{QStringLiteral("--preview-calendar")}, false}, // no export: no preview
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags.join(u' ').toStdString());
        CalendarShell h(c.flags);
        ASSERT_TRUE(h.appear());
        EXPECT_EQ(h.calendarStore().access(), c.preview ? Access::Granted : Access::NotAsked);
        EXPECT_EQ(h.calendarStore().upcoming().size(), c.preview ? 3 : 0);
        EXPECT_EQ(shown(h.shell->calendar()->upcoming()), shown(h.calendarStore().upcoming()));
    }
}

TEST(DesktopShellCalendar, AReminderResponseReachesTheDelegateThroughTheCalendarsReminders)
{
    // Comes first so that it is undone last, after the shell and the reminders are gone.
    const RemindersOn on;
    auto service = std::make_shared<FakeDesktopNotifications>();
    auto clock = std::make_shared<FakeWallClock>(Timestamp::now());
    auto reminders = std::make_shared<MeetingReminders>(service, clock);
    qputenv("VELLORA_NO_ENGINES", "1"); // the shell's engines stay off
    CalendarShell h({}, reminders);
    qputenv("VELLORA_NO_ENGINES", "0");
    Shell &shell = *h.shell;
    // Hands the reminders to the delegate before any notification is answered.
    shell.delegate().willFinishLaunching(shell.calendar()->reminders());

    CalendarEvent planning = call(QStringLiteral("planning"), QStringLiteral("Quarterly planning"));
    planning.start = clock->now().addingSeconds(600);
    planning.attendees = {QStringLiteral("Priya Raman")};
    h.calendarStore().setUpcoming({planning});
    ASSERT_TRUE(h.appear());
    reminders->schedule({planning});
    ASSERT_EQ(reminders->lastScheduled().size(), 1);
    // The call starts 600 seconds ahead, so 540 seconds on it is one minute away and its reminder
    // is due.
    clock->advance(540);
    ASSERT_TRUE(settle([&] { return !service->shown.isEmpty(); }));
    const quint32 id = service->shown.first().id;

    // A click on the notification opens the call's meeting.
    service->invoke(id, QStringLiteral("default"));
    ASSERT_TRUE(shell.store().selected());
    EXPECT_EQ(shell.store().selected()->title, QStringLiteral("Quarterly planning"));
    EXPECT_EQ(shell.router().page(), AppRouter::Page::Meeting);
    // A click alone must not record, or the next step would prove nothing.
    EXPECT_FALSE(shell.store().recording());

    // "Start recording" records it.
    service->invoke(id, QStringLiteral("kolvi.record"));
    ASSERT_TRUE(settle([&] { return shell.store().recording(); }));
    EXPECT_EQ(shell.store().selected()->title, QStringLiteral("Quarterly planning"));
    EXPECT_EQ(h.recorder->starts, 1);
    // Ends the recording before the shell and its folder are destroyed.
    QCoro::waitFor(shell.store().stopRecording());
}
