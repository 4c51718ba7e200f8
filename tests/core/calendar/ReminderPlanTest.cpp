/*
 * Checks the planner that turns calendar events into call reminders, using a fixed clock so that
 * expected times are plain offsets in seconds. call() builds an event, ReminderPlan::reminders
 * filters, orders and caps what it is given, and ids() reduces a plan to short ids for the order
 * checks. Three parameterised suites run tables of cases through one body each: which calls
 * qualify, how the text names the attendees, and in what order the reminders come.
 */
#include "calendar/ReminderPlan.h"

#include <gtest/gtest.h>

using namespace kolvi;
using ReminderPlan::Reminder;

namespace {

// The same instant as the time text inside call()'s source identifier. The planner gets the time
// as an argument, so results do not depend on when the tests run.
const Timestamp now = Timestamp::fromUnixSeconds(1'772'721'000);
constexpr double lead = 60;
constexpr double week = 604'800;

// The defaults give a call that qualifies once it has a suitable start: one attendee, no link, not
// cancelled. A case therefore changes just the property it is about.
CalendarEvent call(const char *id, std::optional<double> startOffset, QList<QString> attendees = {"Ann"},
                   bool link = false, bool cancelled = false)
{
    CalendarEvent event;
    // The identifier itself contains a bar, so the joined key has five fields, with the short id
    // fourth. The time text is constant and does not follow startOffset; calls in one plan are
    // told apart by id.
    event.source = MeetingSource(QStringLiteral("eventkit"), QStringLiteral("Google"), QStringLiteral("cal"),
                                 QString::fromUtf8(id) + QStringLiteral("|2026-03-05T14:30:00Z"), std::nullopt,
                                 std::nullopt, std::nullopt, cancelled);
    event.title = QStringLiteral("Call ") + QString::fromUtf8(id);
    if (startOffset)
        event.start = now.addingSeconds(*startOffset);
    event.attendees = std::move(attendees);
    if (link)
        event.joinURL = QStringLiteral("https://zoom.us/j/1");
    return event;
}

// Split at the bars and counted from zero, field 3 is the short id: "eventkit|Google|cal|r1|…"
// gives "r1". An id containing a bar would be cut short here.
QList<QString> ids(const QList<Reminder> &plan)
{
    QList<QString> result;
    for (const auto &reminder : plan)
        result.append(reminder.sourceKey.section(u'|', 3, 3));
    return result;
}

TEST(ReminderPlan, IdentifierPrefix)
{
    EXPECT_EQ(ReminderPlan::identifierPrefix, "kolvi.meeting.");
    EXPECT_EQ(ReminderPlan::identifierPrefix.size(), 14);
    EXPECT_EQ(ReminderPlan::identifier("p|a|c|r"), "kolvi.meeting.p|a|c|r");
}

TEST(ReminderPlan, AReminderCarriesTheCallsIdentityTimeAndTitle)
{
    const auto event = call("r1", 3600, {"Ann", "Bo"});
    const auto plan = ReminderPlan::reminders({event}, now, lead, week, 60);
    const QString key = QStringLiteral("eventkit|Google|cal|r1|2026-03-05T14:30:00Z");
    // Stops the test when the size is wrong, because indexing plan[0] in an empty list is out of
    // range.
    ASSERT_EQ(plan.size(), 1);
    // The call starts 3600 seconds from now and the lead is 60, so the reminder fires at 3540.
    EXPECT_EQ(plan[0], (Reminder{QStringLiteral("kolvi.meeting.") + key, now.addingSeconds(3540),
                                 QStringLiteral("Call r1"), QStringLiteral("Starts in a minute with Ann and Bo."),
                                 key}));
    EXPECT_EQ(plan[0].sourceKey, event.source.key());
}

// One event and the time its reminder should fire, in seconds after now. gtest builds the test's
// name from the name field, so it must be unique in the table and hold no spaces or punctuation.
struct QualifyCase {
    const char *name;
    CalendarEvent event;
    std::optional<double> fireOffset; // absent: no reminder
};

class QualifyTest : public testing::TestWithParam<QualifyCase> {};

TEST_P(QualifyTest, DecidesWhichCallsGetAReminder)
{
    const auto &c = GetParam();
    const auto plan = ReminderPlan::reminders({c.event}, now, lead, week, 60);
    if (!c.fireOffset) {
        EXPECT_TRUE(plan.isEmpty());
        return;
    }
    ASSERT_EQ(plan.size(), 1);
    EXPECT_EQ(plan[0].fireDate, now.addingSeconds(*c.fireOffset));
}

// A reminder must fire strictly after now: a start at 60 fires at 0 and is dropped, a start at 61
// fires at 1 and stays. The horizon is measured against the start, not the firing time: a start at
// exactly one week is dropped although it would fire a minute earlier. The cancelled call has both
// an attendee and a link, so only its cancellation can rule it out.
INSTANTIATE_TEST_SUITE_P(
    Calls, QualifyTest,
    testing::Values(QualifyCase{"withoutStart", call("a", std::nullopt), std::nullopt},
                    QualifyCase{"cancelled", call("a", 3600, {"Ann"}, true, true), std::nullopt},
                    QualifyCase{"neitherAttendeesNorLink", call("a", 3600, {}), std::nullopt},
                    QualifyCase{"linkOnly", call("a", 3600, {}, true), 3540},
                    QualifyCase{"firesExactlyNow", call("a", 60), std::nullopt},
                    QualifyCase{"firesInOneSecond", call("a", 61), 1},
                    QualifyCase{"alreadyStarted", call("a", -10), std::nullopt},
                    QualifyCase{"exactlyAtHorizon", call("a", week), std::nullopt},
                    QualifyCase{"secondBeforeHorizon", call("a", week - 1), week - 61}),
    [](const auto &test) { return std::string(test.param.name); });

struct BodyCase {
    const char *name;
    QList<QString> attendees;
    const char *body;
};

class BodyTest : public testing::TestWithParam<BodyCase> {};

TEST_P(BodyTest, NamesTheAttendees)
{
    const auto &c = GetParam();
    // The link keeps the call eligible when the attendee list is empty; without it the "none" case
    // would produce no reminder to inspect.
    const auto plan = ReminderPlan::reminders({call("a", 3600, c.attendees, true)}, now, lead, week, 60);
    ASSERT_EQ(plan.size(), 1);
    EXPECT_EQ(plan[0].body, QString::fromUtf8(c.body));
}

// Two names are both written out; from three on, the first is followed by a count of the rest, so
// twelve attendees give "Ann and 11 others".
INSTANTIATE_TEST_SUITE_P(
    Attendees, BodyTest,
    testing::Values(BodyCase{"none", {}, "Starts in a minute."},
                    BodyCase{"one", {"Ann"}, "Starts in a minute with Ann."},
                    BodyCase{"two", {"Ann", "Bo"}, "Starts in a minute with Ann and Bo."},
                    BodyCase{"three", {"Ann", "Bo", "Cy"}, "Starts in a minute with Ann and 2 others."},
                    BodyCase{"four", {"Ann", "Bo", "Cy", "Di"}, "Starts in a minute with Ann and 3 others."},
                    BodyCase{"twelve", QList<QString>(12, QStringLiteral("Ann")),
                             "Starts in a minute with Ann and 11 others."},
                    BodyCase{"emptyName", {""}, "Starts in a minute with ."}),
    [](const auto &test) { return std::string(test.param.name); });

TEST(ReminderPlan, BodyIsTheSameWhateverTheLead)
{
    // A lead of 600 moves the firing time to 3600 - 600 = 3000, while the text still says "in a
    // minute".
    const auto plan = ReminderPlan::reminders({call("a", 3600)}, now, 600, week, 60);
    ASSERT_EQ(plan.size(), 1);
    EXPECT_EQ(plan[0].body, "Starts in a minute with Ann.");
    EXPECT_EQ(plan[0].fireDate, now.addingSeconds(3000));
}

struct OrderCase {
    const char *name;
    QList<CalendarEvent> calls;
    qsizetype cap;
    QList<QString> expected;
};

class OrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(OrderTest, SortsStablyAndCaps)
{
    const auto &c = GetParam();
    EXPECT_EQ(ids(ReminderPlan::reminders(c.calls, now, lead, week, c.cap)), c.expected);
}

// Sorting has to come before the cap: cutting the input c, a, d, b to two first would leave a and
// c instead of a and b. Equal starts keep their input order, hence b, a, c after the earlier d. In
// the gap case x would fire at 30 - 60 = -30 and y has neither attendee nor link, so both vanish.
INSTANTIATE_TEST_SUITE_P(
    Plans, OrderTest,
    testing::Values(
        OrderCase{"empty", {}, 60, {}},
        OrderCase{"earliestFirst", {call("late", 7200), call("early", 3600)}, 60, {"early", "late"}},
        OrderCase{"equalStartsKeepInputOrder",
                  {call("b", 3600), call("a", 3600), call("c", 3600), call("d", 1800)},
                  60,
                  {"d", "b", "a", "c"}},
        OrderCase{"skippedCallsLeaveNoGap",
                  {call("x", 30), call("a", 7200), call("y", 3600, {}), call("b", 3600)},
                  60,
                  {"b", "a"}},
        OrderCase{"capKeepsTheEarliest",
                  {call("c", 3000), call("a", 1000), call("d", 4000), call("b", 2000)},
                  2,
                  {"a", "b"}},
        OrderCase{"capAboveCount", {call("a", 1000)}, 5, {"a"}},
        OrderCase{"capZero", {call("a", 1000)}, 0, {}}),
    [](const auto &test) { return std::string(test.param.name); });

TEST(ReminderPlan, PlansDifferingOnlyInOrderDiffer)
{
    const auto first = ReminderPlan::reminders({call("a", 3600), call("b", 3600)}, now, lead, week, 60);
    const auto second = ReminderPlan::reminders({call("b", 3600), call("a", 3600)}, now, lead, week, 60);
    // List equality compares position by position, so two plans with the same reminders in another
    // order count as different. The last check shows that equal input gives an equal plan.
    EXPECT_NE(first, second);
    EXPECT_EQ(first, ReminderPlan::reminders({call("a", 3600), call("b", 3600)}, now, lead, week, 60));
}

} // namespace
