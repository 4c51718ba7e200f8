/*
 * Drives MeetingReminders against a fake notification service, mostly on a clock the tests move,
 * to pin down when a reminder is shown, what it carries and what holds it back. A test schedules
 * calls, moves the clock towards their start and reads what the service recorded as shown; actions
 * travel the other way, from the service through MeetingReminders to a response handler. The
 * reminders setting, the application identity and the engines variable are shared by the whole
 * process, so the base fixture sets them before a test and resets them afterwards. One test uses
 * the system clock and waits for a real timer.
 */
#include "AppIdentity.h"
#include "ReminderFixture.h"
#include "SystemWallClock.h"

#include <QCoroTask>
#include <QTest>

#include <utility>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// The service is declared before the reminders because members are built in that order and the
// reminders take its pointer; the clock belongs to the base class and exists earlier still. All of
// them are built before SetUp runs, so MeetingReminders is constructed before the fixture has set
// the identity and allowed engines.
class MeetingRemindersTest : public ReminderFixture {
protected:
    std::shared_ptr<FakeDesktopNotifications> service = std::make_shared<FakeDesktopNotifications>();
    MeetingReminders reminders{service, clock};

    // Reads the service's record and not the plan, so a reminder that is scheduled but not yet due
    // is absent here.
    QStringList shownTitles() const
    {
        QStringList titles;
        for (const auto &shown : service->shown)
            titles.append(shown.notification.title);
        return titles;
    }
};

// When reminders are shown as the wall clock moves on: each step moves the
// clock (a long step is a sleep) and lists every title shown so far.
struct Step {
    // Seconds added on top of the earlier steps, not an offset from the start: 59.9 and then 0.1
    // reach 60.
    double advance;
    QStringList shown;
};

struct TimingCase {
    const char *name;
    QList<CalendarEvent> calls;
    QList<Step> steps;
};

TEST_F(MeetingRemindersTest, RemindersFireOnTheWallClockAMinuteBeforeTheirCall)
{
    // A reminder is due 60 s before its call and may come late as long as the call has not begun.
    // For calls at 300 and 900 and a sleep of 880 s, the first began 580 s ago and is dropped,
    // while the second was due at 840, begins in 20 s and is shown. Calls at 200 and 300 are due
    // at 140 and 240, which the steps 140 and 100 reach, whatever their order in the list.
    const QList<TimingCase> cases{
        {"a minute before the call, not earlier",
         {callAt("standup", 120)},
         {{59.9, {}}, {0.1, {"standup"}}, {600, {"standup"}}}},
        {"less than a second away when scheduled: never shown",
         {callAt("standup", 60.5)},
         {{0.5, {}}, {30, {}}}},
        {"a call exactly a minute away has no reminder", {callAt("standup", 60)}, {{0, {}}, {30, {}}}},
        {"a call whose reminder time has passed has none", {callAt("standup", 30)}, {{0, {}}, {10, {}}}},
        {"a call under way has none", {callAt("standup", -60)}, {{0, {}}, {10, {}}}},
        {"two calls fire in the order of their start",
         {callAt("review", 300), callAt("standup", 200)},
         {{140, {"standup"}}, {100, {"standup", "review"}}}},
        {"due during a sleep, woken before the call: fired at wake",
         {callAt("standup", 600)},
         {{599, {"standup"}}, {10, {"standup"}}}},
        {"due during a sleep, woken as the call starts: dropped", {callAt("standup", 600)}, {{600, {}}}},
        {"due during a sleep, woken after the call started: dropped", {callAt("standup", 600)}, {{3600, {}}}},
        {"a sleep that wakes one call in time and another too late",
         {callAt("early", 300), callAt("late", 900)},
         {{880, {"late"}}}},
        {"a day ahead", {callAt("planning", 86'400)}, {{86'339, {}}, {1, {"planning"}}}},
    };
    for (const TimingCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases get a clock, service and reminders of their own; on the fixture's, the time
        // and the titles of one case would carry over into the next.
        auto localClock = std::make_shared<FakeWallClock>(start);
        auto localService = std::make_shared<FakeDesktopNotifications>();
        MeetingReminders local(localService, localClock);
        local.schedule(c.calls);
        for (const Step &step : c.steps) {
            localClock->advance(step.advance);
            // Lets work that waits in the event loop run before the titles are compared.
            QCoreApplication::processEvents();
            QStringList titles;
            for (const auto &shown : localService->shown)
                titles.append(shown.notification.title);
            EXPECT_EQ(titles, step.shown) << "after " << step.advance << " s more";
        }
    }
}

TEST_F(MeetingRemindersTest, TheNotificationCarriesTheCallAndTheRecordAction)
{
    // The application's desktop entry ties the notification to it.
    qApp->setProperty("desktopFileName", QStringLiteral("org.example.Kolvi"));
    // With three attendees the body names the first and counts the rest, hence "Ann and 2 others"
    // below.
    reminders.schedule(
        {callAt("Design review", 600, {QStringLiteral("Ann"), QStringLiteral("Bo"), QStringLiteral("Cy")})});
    clock->advance(540);
    // Cleared only after the reminder has been shown, so the name is in place both while it is
    // scheduled and while the notification is built. The property belongs to the application
    // object and would otherwise stay set for later tests.
    qApp->setProperty("desktopFileName", QVariant());
    ASSERT_EQ(service->shown.size(), 1);
    const DesktopNotification &n = service->shown.first().notification;
    EXPECT_EQ(n.hints.value(QStringLiteral("desktop-entry")), QStringLiteral("org.example.Kolvi"));
    EXPECT_EQ(n.icon, QStringLiteral("org.example.Kolvi"));
    EXPECT_EQ(n.appName, QStringLiteral("Kolvi"));
    EXPECT_EQ(n.title, QStringLiteral("Design review"));
    EXPECT_EQ(n.body, QStringLiteral("Starts in a minute with Ann and 2 others."));
    ASSERT_EQ(n.actions.size(), 2);
    EXPECT_EQ(n.actions[0].key, QStringLiteral("default"));
    EXPECT_EQ(n.actions[1].key, QStringLiteral("kolvi.record"));
    EXPECT_EQ(n.actions[1].label, QStringLiteral("Start recording"));
    EXPECT_EQ(n.hints.value(QStringLiteral("sound-name")), QStringLiteral("message-new-instant"));
}

TEST_F(MeetingRemindersTest, OnTheSystemClockAReminderFiresByItsTimer)
{
    // No system bus: only the timer and the clock itself.
    MeetingReminders onSystemClock(
        service, std::make_shared<SystemWallClock>(QDBusConnection(QStringLiteral("kolvi-test-no-bus"))));
    // The offset is a filler: the fixture's start is a fixed moment with no relation to the system
    // clock, so the start is set from the current time below.
    CalendarEvent call = callAt(QStringLiteral("standup"), 0);
    const Timestamp scheduledAt = Timestamp::now();
    // 62 s ahead puts the reminder 2 s from now, which clears the rule that one less than a second
    // away is never shown and still keeps the wait short.
    call.start = scheduledAt.addingSeconds(62);
    onSystemClock.schedule({call});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service->shown.isEmpty(); }, 10'000));
    // The wait above proves that the reminder came; this proves that it did not come before its 2
    // s were over.
    EXPECT_GE(Timestamp::now(), scheduledAt.addingSeconds(2));
}

TEST_F(MeetingRemindersTest, TheSamePlanAgainLeavesThePendingRemindersAlone)
{
    const QList<CalendarEvent> calls{callAt("standup", 600), callAt("review", 900)};
    reminders.schedule(calls);
    // A copy, so the later comparison is with the plan as it stood before the removal and the
    // second scheduling.
    const auto planned = reminders.lastScheduled();
    ASSERT_EQ(planned.size(), 2);
    // The recording of the stand-up started: its reminder is withdrawn, and
    // the periodic refresh of an unchanged calendar does not bring it back.
    reminders.remove(ReminderPlan::identifier(calls[0].source.key()));
    reminders.schedule(calls);
    // The remembered plan still holds the withdrawn reminder. That is how an equal plan is
    // recognised as unchanged, and why the stand-up is not scheduled anew.
    EXPECT_EQ(reminders.lastScheduled(), planned);
    clock->advance(545); // the stand-up's reminder time
    EXPECT_TRUE(shownTitles().isEmpty());
    clock->advance(300); // the review's
    EXPECT_EQ(shownTitles(), QStringList{QStringLiteral("review")});
}

TEST_F(MeetingRemindersTest, ANewPlanReplacesTheWholeOldOne)
{
    // The review was cancelled between two refreshes.
    reminders.schedule({callAt("standup", 600), callAt("review", 300)});
    reminders.schedule({callAt("standup", 600)});
    clock->advance(590);
    EXPECT_EQ(shownTitles(), QStringList{QStringLiteral("standup")});
}

TEST_F(MeetingRemindersTest, RemindersSwitchedOffOrClearedFireNothing)
{
    const QList<CalendarEvent> calls{callAt("standup", 600)};
    reminders.schedule(calls);
    AppSettings::open()->setValue(QStringLiteral("MeetingReminders"), false);
    // The same calls as before, yet the plan comes out empty: the setting must be looked at before
    // an unchanged plan is left alone, or the pending reminder would survive the switch.
    reminders.schedule(calls);
    EXPECT_TRUE(reminders.lastScheduled().isEmpty());
    // 560 s is past the reminder time of 540 and before the start at 600, so a reminder still
    // pending would be shown here.
    clock->advance(560);
    EXPECT_TRUE(service->shown.isEmpty());

    // Switched on again: scheduled again.
    AppSettings::open()->setValue(QStringLiteral("MeetingReminders"), true);
    reminders.schedule({callAt("standup", 1200)});
    reminders.clearAll();
    EXPECT_TRUE(reminders.lastScheduled().isEmpty());
    clock->advance(1200);
    EXPECT_TRUE(service->shown.isEmpty());
}

TEST_F(MeetingRemindersTest, WithoutServiceOrWithEnginesOffNothingIsScheduled)
{
    // Built without a service or clock: scheduling does nothing, and having no service at all does
    // not count as blocked.
    MeetingReminders noService;
    noService.schedule({callAt("standup", 600)});
    EXPECT_TRUE(noService.lastScheduled().isEmpty());
    EXPECT_FALSE(QCoro::waitFor(noService.notificationsBlocked()));

    qputenv("VELLORA_NO_ENGINES", "1");
    reminders.schedule({callAt("standup", 600)});
    EXPECT_TRUE(reminders.lastScheduled().isEmpty());
    // A service that is down would count as blocked, but with engines off there are no reminders
    // to block.
    service->serviceUp = false;
    EXPECT_FALSE(QCoro::waitFor(reminders.notificationsBlocked()));
    qputenv("VELLORA_NO_ENGINES", "0");
    clock->advance(600);
    EXPECT_TRUE(service->shown.isEmpty());
}

TEST_F(MeetingRemindersTest, AProgramWithoutAnIdentityShowsNothing)
{
    // Cleared after the reminders were built, so the identity has to be read when scheduling.
    AppIdentity::setApplicationId(QString());
    reminders.schedule({callAt("standup", 600)});
    EXPECT_TRUE(reminders.lastScheduled().isEmpty());
    clock->advance(600);
    EXPECT_TRUE(service->shown.isEmpty());
}

TEST_F(MeetingRemindersTest, ClearingForgetsThePlanEvenWithEnginesOff)
{
    reminders.schedule({callAt("standup", 600)});
    ASSERT_FALSE(reminders.lastScheduled().isEmpty());
    qputenv("VELLORA_NO_ENGINES", "1");
    // If the plan outlived the clearing, scheduling the same calls later would pass for an
    // unchanged plan and bring no reminders back.
    reminders.clearAll();
    EXPECT_TRUE(reminders.lastScheduled().isEmpty());
}

TEST_F(MeetingRemindersTest, TheSettingCountsAsOnUnlessItIsOff)
{
    struct Case {
        std::optional<QVariant> stored;
        bool enabled;
    };
    // Off is just the boolean false or the text "false"; an absent key, the text "no" and the
    // number 0 all leave reminders on.
    const QList<Case> cases{
        {std::nullopt, true},
        {QVariant(true), true},
        {QVariant(false), false},
        {QVariant(QStringLiteral("false")), false}, // how the settings file keeps the switch
        {QVariant(QStringLiteral("true")), true},
        {QVariant(QStringLiteral("no")), true},
        {QVariant(QStringLiteral("")), true},
        {QVariant(0), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->toString().toStdString() : "absent");
        if (c.stored)
            AppSettings::open()->setValue(QStringLiteral("MeetingReminders"), *c.stored);
        else
            AppSettings::open()->remove(QStringLiteral("MeetingReminders"));
        // Nothing is rebuilt between the cases, so the stored value has to be read anew at the
        // call.
        EXPECT_EQ(MeetingReminders::userEnabled(), c.enabled);
    }
}

TEST_F(MeetingRemindersTest, BlockedWhenNoServiceAnswersOrTheDesktopSwitchesOursOffWhileRemindersAreOn)
{
    struct Case {
        bool serviceUp;
        bool switchedOff; // the desktop's settings keep this application's notifications off
        bool remindersOn;
        bool blocked;
    };
    // Blocked means that reminders are on and that the service is down or the desktop keeps ours
    // off. With the setting off, neither of the two matters.
    const Case cases[] = {
        {true, false, true, false}, {false, false, true, true}, {false, false, false, false},
        {true, true, true, true},   {true, true, false, false},
    };
    for (const Case c : cases) {
        SCOPED_TRACE(::testing::Message() << "service " << c.serviceUp << ", switched off " << c.switchedOff
                                          << ", reminders " << c.remindersOn);
        service->serviceUp = c.serviceUp;
        // The fake keeps a list of application ids, so this also checks that the reminders ask
        // about their own id.
        service->offFor = c.switchedOff ? QStringList{AppIdentity::applicationId()} : QStringList{};
        AppSettings::open()->setValue(QStringLiteral("MeetingReminders"), c.remindersOn);
        EXPECT_EQ(QCoro::waitFor(reminders.notificationsBlocked()), c.blocked);
    }
    // Nothing to ask for: it returns at once.
    QCoro::waitFor(reminders.requestPermissionIfNeeded());
}

TEST_F(MeetingRemindersTest, ResponsesToOurRemindersReachTheHandler)
{
    QList<ReminderResponse> responses;
    reminders.setResponseHandler([&](const ReminderResponse &response) { responses.append(response); });
    const CalendarEvent call = callAt("standup", 600);
    reminders.schedule({call});
    clock->advance(540);
    ASSERT_EQ(service->shown.size(), 1);
    const quint32 id = service->shown.first().id;

    service->invoke(id, QStringLiteral("kolvi.record"));
    service->invoke(id, QStringLiteral("default"));
    service->invoke(id, QStringLiteral("kolvi.other"));
    service->invoke(id + 1, QStringLiteral("kolvi.record"));
    // Of the four invocations two get through: an action key the reminders do not know and an id
    // they did not show are both dropped without a response.
    ASSERT_EQ(responses.size(), 2);
    EXPECT_EQ(responses[0].actionIdentifier, QStringLiteral("kolvi.record"));
    EXPECT_EQ(responses[0].userInfo, (QVariantMap{{QStringLiteral("sourceKey"), call.source.key()}}));
    EXPECT_EQ(responses[1].actionIdentifier, QStringLiteral("default"));
    EXPECT_EQ(responses[1].userInfo, (QVariantMap{{QStringLiteral("sourceKey"), call.source.key()}}));

    // Once the notification is gone, a late action for its id is not ours.
    service->close(id);
    service->invoke(id, QStringLiteral("kolvi.record"));
    EXPECT_EQ(responses.size(), 2);
}

} // namespace
