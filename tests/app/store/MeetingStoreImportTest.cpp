/*
 * Tests how a meeting store takes in meetings from outside: calendar events through
 * useCalendarEvent and reconcileCalendar, and notes from another service through saveImported. The
 * two helpers build input whose source record decides whether a call reaches an existing meeting
 * or makes a new one. Tests open a store on the fixture's temporary library, feed it such input
 * and look at its meetings, and several also look at the disk, so that a change held in memory
 * alone would show up.
 */
#include "AudioFixtures.h"
#include "MeetingFixtures.h"
#include "records/MeetingStatus.h"
#include "store/StoreFixture.h"
#include "TestFiles.h"

using namespace kolvi;
using kolvi::testing::StoreFixture;

namespace {

// Builds a calendar event in which everything but the record and the cancelled flag is fixed, so
// two events with the same record name the same calendar entry.
CalendarEvent event(const char *record, bool cancelled)
{
    CalendarEvent e;
    e.source = MeetingSource(QStringLiteral("googlecalendar"), QStringLiteral("me"), QStringLiteral("primary"),
                             QString::fromLatin1(record), std::nullopt, QStringLiteral("2026-01-01T10:00:00Z"),
                             std::nullopt, cancelled);
    e.title = QStringLiteral("Call %1").arg(QString::fromLatin1(record));
    e.timeZone = QStringLiteral("UTC");
    return e;
}

// Builds an import with a fixed account and container, so the record alone tells whether two
// imports concern one meeting. The content tells the imports apart afterwards.
Meeting granola(const char *record, const char *content)
{
    Meeting m(QStringLiteral("Imported %1").arg(QString::fromLatin1(record)));
    m.status = MeetingStatus::importedGranola;
    m.source = MeetingSource(QStringLiteral("granola_mcp"), QStringLiteral("acct"), QStringLiteral("meetings"),
                             QString::fromLatin1(record), std::nullopt, std::nullopt, std::nullopt, false);
    m.importedContent = QString::fromUtf8(content);
    return m;
}

} // namespace

using MeetingStoreImport = StoreFixture;

TEST_F(MeetingStoreImport, CalendarEventsUpdateTheirLinkedMeetingsOnly)
{
    const auto store = open();
    ASSERT_TRUE(store->useCalendarEvent(event("1", false)));
    ASSERT_TRUE(store->useCalendarEvent(event("2", false)));
    const QUuid noAudio = *store->selectedID() == store->meetings()[0].id ? store->meetings()[1].id : store->meetings()[0].id;
    Q_UNUSED(noAudio);
    // The meetings are found by their source record, so the test does not depend on their order in
    // the list.
    const QUuid first = std::find_if(store->meetings().cbegin(), store->meetings().cend(),
                                     [](const Meeting &m) { return m.source->recordID == QStringLiteral("1"); })->id;
    const QUuid second = std::find_if(store->meetings().cbegin(), store->meetings().cend(),
                                      [](const Meeting &m) { return m.source->recordID == QStringLiteral("2"); })->id;
    EXPECT_EQ(store->meeting(first)->status, MeetingStatus::scheduled);

    // Give the second meeting audio: it keeps its status from now on.
    Meeting withAudio = *store->meeting(second);
    withAudio.audioFilename = QStringLiteral("meeting.wav");
    withAudio.status = MeetingStatus::savedLive;
    // The change is written straight to disk, past the first store, so a second store is opened to
    // load it.
    repository().save(withAudio);
    const auto reopened = open();

    // Event 1 meets a meeting without audio and moves its status to cancelled. Event 2 meets one
    // with audio: its source is marked cancelled, but its status stays savedLive.
    reopened->reconcileCalendar({event("1", true), event("2", true), event("3", false)});
    EXPECT_EQ(reopened->meeting(first)->status, MeetingStatus::cancelled);
    EXPECT_TRUE(reopened->meeting(first)->source->cancelled);
    EXPECT_EQ(reopened->meeting(second)->status, MeetingStatus::savedLive);
    EXPECT_TRUE(reopened->meeting(second)->source->cancelled);
    EXPECT_EQ(reopened->meetings().size(), 2); // event 3 makes nothing
    EXPECT_EQ(onDisk(first).status, MeetingStatus::cancelled);

    // Cancelling is not final: without audio, the status follows the event back to scheduled.
    reopened->reconcileCalendar({event("1", false)});
    EXPECT_EQ(reopened->meeting(first)->status, MeetingStatus::scheduled);
}

TEST_F(MeetingStoreImport, UsingACalendarEventSelectsItsMeetingOrMakesOne)
{
    const auto store = open();
    EXPECT_TRUE(store->useCalendarEvent(event("1", true)));
    const QUuid made = *store->selectedID();
    EXPECT_EQ(store->meeting(made)->status, MeetingStatus::cancelled);
    EXPECT_EQ(store->meeting(made)->title, QStringLiteral("Call 1"));

    const Meeting other = store->create(QStringLiteral("other"));
    store->setRecording(true);
    // Already linked: selected even while recording, nothing saved.
    EXPECT_TRUE(store->useCalendarEvent(event("1", false)));
    EXPECT_EQ(store->selectedID(), made);
    // The event now says not cancelled, yet the meeting keeps its old status: choosing an event
    // that is already linked selects its meeting and does not update it.
    EXPECT_EQ(store->meeting(made)->status, MeetingStatus::cancelled);
    // A new event while recording is refused.
    EXPECT_FALSE(store->useCalendarEvent(event("9", false)));
    EXPECT_EQ(store->error(), QStringLiteral("Finish recording before importing a meeting."));
    EXPECT_EQ(store->meetings().size(), 2);
    Q_UNUSED(other);
}

TEST_F(MeetingStoreImport, ImportingTheSameRecordTwiceUpdatesOneMeetingAndKeepsAVersion)
{
    const auto store = open();
    ASSERT_TRUE(store->saveImported(granola("g1", "first import")));
    const QUuid id = *store->selectedID();
    // A title changed by the user must outlive the next import, which brings a title of its own.
    store->setTitle(QStringLiteral("Renamed by me"), id);

    Meeting again = granola("g1", "second import");
    again.title = QStringLiteral("Their title");
    ASSERT_TRUE(store->saveImported(again));
    EXPECT_EQ(store->meetings().size(), 1);
    EXPECT_EQ(store->selectedID(), id);
    const Meeting updated = *store->meeting(id);
    EXPECT_EQ(updated.title, QStringLiteral("Renamed by me"));
    EXPECT_EQ(updated.status, MeetingStatus::importedGranola);
    EXPECT_EQ(updated.importedContent, QStringLiteral("second import"));
    EXPECT_EQ(onDisk(id).importedContent, QStringLiteral("second import"));
    const MeetingHistory history = repository().history(id);
    ASSERT_EQ(history.entries.size(), 1);
    EXPECT_EQ(history.entries[0].meeting.importedContent, QStringLiteral("first import"));

    // Without a source there is no record to match, so the import makes a meeting of its own,
    // placed first and selected.
    Meeting loose(QStringLiteral("no source"));
    ASSERT_TRUE(store->saveImported(loose));
    EXPECT_EQ(store->meetings().first().id, loose.id);
    EXPECT_EQ(store->selectedID(), loose.id);
}

// On a full disk neither a new import nor the saved version kept before an
// update leaves a folder behind.
TEST_F(MeetingStoreImport, AnImportThatFailsOnAFullDiskChangesNothing)
{
    const auto store = open();
    ASSERT_TRUE(store->saveImported(granola("g1", "first import")));
    const auto before = testfiles::snapshot(temp.path());
    // g2 would make a new meeting, while g1 matches the one already saved and so also has a
    // version to keep first.
    for (const Meeting &incoming : {granola("g2", "new"), granola("g1", "second import")}) {
        SCOPED_TRACE(incoming.importedContent->toStdString());
        {
            const fixtures::FileSizeLimit full(0);
            EXPECT_FALSE(store->saveImported(incoming));
        }
        ASSERT_TRUE(store->error());
        EXPECT_TRUE(store->error()->startsWith(QStringLiteral("Could not save imported meeting: ")));
        // Comparing the whole temporary folder catches leftovers outside the meeting's own record
        // too.
        EXPECT_EQ(testfiles::snapshot(temp.path()), before);
    }
    ASSERT_EQ(store->meetings().size(), 1);
    EXPECT_EQ(store->meetings().first().importedContent, QStringLiteral("first import"));
}

TEST_F(MeetingStoreImport, ImportRefusalsSayWhy)
{
    const auto store = open();
    store->setRecording(true);
    EXPECT_FALSE(store->saveImported(granola("g", "x")));
    EXPECT_EQ(store->error(), QStringLiteral("Finish recording before importing a meeting."));
    store->setRecording(false);
    store->setBusy(true); // busy does not stop an import
    EXPECT_TRUE(store->saveImported(granola("g", "x")));

    // A record that cannot be written (a number that is not finite).
    Meeting bad = granola("h", "y");
    bad.createdAt = Timestamp(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(store->saveImported(bad));
    ASSERT_TRUE(store->error());
    // The refusal comes from the save itself, so the message carries that prefix, and the list
    // still holds just the import of g.
    EXPECT_TRUE(store->error()->startsWith(QStringLiteral("Could not save imported meeting: "))) << store->error()->toStdString();
    EXPECT_EQ(store->meetings().size(), 1);
}
