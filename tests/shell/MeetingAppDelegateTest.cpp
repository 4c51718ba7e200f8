/*
 * Drives a MeetingAppDelegate through reminder responses and quit requests, and checks what it
 * asks of the application. Harness owns the store, engines, router and calendar that the delegate
 * is given by pointer, and replaces the application's actions with counters, so a quit is counted
 * and the process goes on. Two tests walk a table with a fresh Harness for each row; the others
 * each follow one course of a quit or restart. Unsaved edits are made by blocking a meeting's
 * record on disk and then changing its title. Final statuses are read back from the record file,
 * not from the store's memory.
 */
#include "AppRouter.h"
#include "MeetingAppDelegate.h"
#include "ShellFixture.h"
#include "calendar/MeetingReminders.h"
#include "files/FileSystem.h"
#include "engines/EngineSupervisor.h"
#include "store/MeetingStore.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;
using Page = AppRouter::Page;

namespace {

// Key of an event that Harness puts in its calendar, so a response carrying it can be matched to a
// call there.
const QString listedKey = call(QStringLiteral("listed")).id();

// One delegate with its own store, engines, router and calendar, and counters
// of what it asked of the application.
struct Harness {
    QTemporaryDir temp;
    // Built from temp, so temp must stay declared above it: members are initialised in the order
    // of declaration.
    QString root = temp.path() + QStringLiteral("/library");
    std::shared_ptr<SilentRecorder> recorder = std::make_shared<SilentRecorder>();
    std::unique_ptr<MeetingStore> store;
    EngineSupervisor engines{unreachableEngines()};
    AppRouter router;
    FakeCalendar calendar;
    // Not owned: the fake goes into the delegate with its unique_ptr, and this pointer is good
    // only as long as the delegate keeps it.
    FakeQuitPrompt *prompt = nullptr;
    int records = 0;
    int raised = 0;
    int quits = 0;
    // Run when the delegate ends the application (it would end right then).
    std::function<void()> atQuit;
    QStringList warnings;
    // Declared last so that it is destroyed first, while the store, engines, router and calendar
    // it was handed by pointer still exist.
    std::unique_ptr<MeetingAppDelegate> delegate;

    // The flags are what would follow the program's name on the command line. Nothing is handed to
    // the delegate yet; that is left to wire().
    explicit Harness(bool library = true, QStringList flags = {})
    {
        if (!library) {
            // A file where the library's parent folder should be: no library.
            QFile blocker(temp.path() + QStringLiteral("/blocked"));
            // Opening for writing creates the file at once. The root then lies below a regular
            // file, where no folder can be made.
            blocker.open(QIODevice::WriteOnly);
            root = blocker.fileName() + QStringLiteral("/library");
        }
        store = std::make_unique<MeetingStore>(silentStore(root, recorder));
        // The listed call comes second, so taking simply the first event would select the wrong
        // meeting and show in selectedKey().
        calendar.events = {call(QStringLiteral("other")), call(QStringLiteral("listed"))};
        auto fake = std::make_unique<FakeQuitPrompt>();
        prompt = fake.get();
        MeetingAppDelegate::Actions actions;
        // The callbacks capture this, so a Harness has to stay at the address where it was built.
        actions.record = [this] { ++records; };
        actions.bringForward = [this] { ++raised; };
        actions.quit = [this] {
            ++quits;
            if (atQuit)
                atQuit();
        };
        actions.warn = [this](const QString &line) { warnings.append(line); };
        // LaunchArguments gets the program's name in front, as in argv.
        flags.prepend(QStringLiteral("kolvi"));
        delegate = std::make_unique<MeetingAppDelegate>(LaunchArguments(flags), std::move(fake), std::move(actions));
    }

    // Kept apart from the constructor so that a test can send responses or ask for a quit before
    // the delegate knows its store, router or calendar.
    void wire()
    {
        delegate->setStore(store.get());
        delegate->setEngines(&engines);
        delegate->setRouter(&router);
        delegate->setCalendar(&calendar);
    }

    // Empty both when nothing is selected and when the selected meeting has no source, so an empty
    // result does not tell the two apart.
    std::optional<QString> selectedKey() const
    {
        const std::optional<Meeting> meeting = store->selected();
        if (!meeting || !meeting->source)
            return std::nullopt;
        return meeting->source->key();
    }
};

ReminderResponse response(const QString &action, const QVariant &key)
{
    ReminderResponse r;
    r.actionIdentifier = action;
    // An invalid QVariant leaves the key out altogether, while a valid one of another type, such
    // as the number 42, is inserted as it is. The table needs both cases.
    if (key.isValid())
        r.userInfo.insert(QStringLiteral("sourceKey"), key);
    return r;
}

} // namespace

// Each row puts a fresh Harness in one state, sends its responses in order, and compares the
// counters, the held reminder, the store's error, the page and the selection.
TEST(MeetingAppDelegate, AnswersEachReminderResponseAsTheTableSays)
{
    const QString record = QStringLiteral("kolvi.record");
    const QString click = QStringLiteral("default");
    enum class State { Unwired, Idle, Busy, Recording, NoCalendar, NoLibrary };
    struct Case {
        const char *name;
        State state;
        QList<ReminderResponse> responses;
        int records;
        // The key still held for later after the last response. With early and then late sent
        // before wiring, late is expected here.
        std::optional<QString> pending;
        std::optional<QString> error;
        Page page;
        std::optional<QString> selected; // the selected meeting's source key
    };
    const QString early = QStringLiteral("eventkit|local|work|early");
    const QString late = QStringLiteral("eventkit|local|work|late");
    const QString unlisted = QStringLiteral("eventkit|local|work|gone");
    const Case cases[] = {
        {"record before the window: held", State::Unwired, {response(record, early)}, 0, early, {}, Page::Library, {}},
        {"two before the window: the later kept", State::Unwired, {response(record, early), response(record, late)}, 0,
         late, {}, Page::Library, {}},
        {"record while busy: refused with the text", State::Busy, {response(record, listedKey)}, 0, {},
         MeetingAppDelegate::busyText, Page::Library, {}},
        {"record while recording: only forward", State::Recording, {response(record, listedKey)}, 0, {}, {},
         Page::Library, {}},
        {"record a listed call: its meeting, then record", State::Idle, {response(record, listedKey)}, 1, {}, {},
         Page::Library, listedKey},
        {"record a call no longer listed: still records", State::Idle, {response(record, unlisted)}, 1, {}, {},
         Page::Library, {}},
        {"record without a calendar: still records", State::NoCalendar, {response(record, listedKey)}, 1, {}, {},
         Page::Library, {}},
        {"record whose meeting cannot be saved: nothing", State::NoLibrary, {response(record, listedKey)}, 0, {},
         QStringLiteral("Meeting storage is unavailable."), Page::Library, {}},
        {"click a listed call: its meeting page", State::Idle, {response(click, listedKey)}, 0, {}, {}, Page::Meeting,
         listedKey},
        {"click while recording: only forward", State::Recording, {response(click, listedKey)}, 0, {}, {},
         Page::Library, {}},
        {"click a call no longer listed: only forward", State::Idle, {response(click, unlisted)}, 0, {}, {},
         Page::Library, {}},
        {"record without a key: only forward", State::Idle, {response(record, QVariant())}, 0, {}, {}, Page::Library,
         {}},
        {"a key that is no text: only forward", State::Idle, {response(record, 42)}, 0, {}, {}, Page::Library, {}},
        {"another action with a key: like a click", State::Idle, {response(QStringLiteral("snooze"), listedKey)}, 0, {},
         {}, Page::Meeting, listedKey},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.state != State::NoLibrary);
        if (c.state != State::Unwired)
            h.wire();
        // Taken away again after wire(), so the delegate has a store and a router but no calendar
        // to look the key up in.
        if (c.state == State::NoCalendar)
            h.delegate->setCalendar(nullptr);
        // Selection and error are cleared after the wiring, so what the checks below find was
        // caused by the responses and not left by the setup.
        h.store->setSelectedID(std::nullopt);
        h.store->setError(std::nullopt);
        h.store->setBusy(c.state == State::Busy);
        h.store->setRecording(c.state == State::Recording);
        for (const ReminderResponse &r : c.responses)
            h.delegate->respond(r);
        // The window comes forward once for each response, even a held or refused one: the row
        // with two early responses expects 2 here and 0 records.
        EXPECT_EQ(h.raised, c.responses.size());
        EXPECT_EQ(h.records, c.records);
        EXPECT_EQ(h.delegate->pendingReminder(), c.pending);
        EXPECT_EQ(h.store->error(), c.error);
        EXPECT_EQ(h.router.page(), c.page);
        EXPECT_EQ(h.selectedKey(), c.selected);
    }
}

namespace {

// QCoro tasks start running when called, so the first request has gone as far as its first wait
// before the second is made. Both are awaited, so the caller's checks run after both have ended.
QCoro::Task<> quitTwice(MeetingAppDelegate &delegate)
{
    // A second request while the first runs is ignored.
    auto first = delegate.requestQuit();
    auto second = delegate.requestQuit();
    co_await std::move(second);
    co_await std::move(first);
}

} // namespace

TEST(MeetingAppDelegate, QuitHoldsWhileEditsAreUnsaved)
{
    using Choice = QuitPrompt::Choice;
    struct Case {
        const char *name;
        bool unsaved;
        Choice answer;
        // With KeepOpen it shows that the answer decides: storage works again, yet no quit
        // follows.
        bool repairFirst; // storage comes back while the prompt is shown
        int asked;
        int quits;
        // False leaves the delegate without the store, so it cannot know of the unsaved meeting
        // and both requests end at once.
        bool wired = true;
    };
    const Case cases[] = {
        // Two requests are made; one that ends at once leaves room for the
        // next, one that waits for the prompt makes the next one ignored.
        {"all saved: quits without asking", false, Choice::KeepOpen, false, 0, 2},
        {"unsaved, keep open", true, Choice::KeepOpen, true, 1, 0},
        {"unsaved, retry fails again", true, Choice::RetryAndQuit, false, 1, 0},
        {"unsaved, retry succeeds", true, Choice::RetryAndQuit, true, 1, 1},
        {"unsaved, but no store known yet: quits", true, Choice::KeepOpen, false, 0, 2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        if (c.wired)
            h.wire();
        const QUuid id = h.store->create(QStringLiteral("Standup")).id;
        if (c.unsaved) {
            // Blocked before the title changes, so that the save of the new title is the one that
            // fails. The assertion below makes sure the row really starts with an unsaved meeting.
            blockRecord(h.root, id);
            h.store->setTitle(QStringLiteral("Standup with notes"), id);
            ASSERT_TRUE(h.store->saveFailures().contains(id));
        }
        h.prompt->answer = c.answer;
        // Runs inside the prompt, before the answer is acted on, so RetryAndQuit finds the record
        // writable again.
        if (c.repairFirst)
            h.prompt->before = [&] { unblockRecord(h.root, id); };
        QCoro::waitFor(quitTwice(*h.delegate));
        EXPECT_EQ(h.prompt->asked, c.asked);
        EXPECT_EQ(h.quits, c.quits);
        // The flag must be down after a cancelled quit too; if it stayed up, later requests would
        // be ignored.
        EXPECT_FALSE(h.delegate->quitting());
    }
}

// "Restart app" quits and restarts; when the user keeps the application open
// instead, no later quit restarts it.
TEST(MeetingAppDelegate, ARestartWhoseQuitIsCancelledIsDropped)
{
    using Choice = QuitPrompt::Choice;
    Harness h;
    h.wire();
    const QUuid id = h.store->create(QStringLiteral("Standup")).id;
    blockRecord(h.root, id);
    h.store->setTitle(QStringLiteral("Standup with notes"), id);
    h.prompt->answer = Choice::KeepOpen;
    h.delegate->quitAndRelaunch({QStringLiteral("/usr/bin/kolvi"), {QStringLiteral("--storage-root")}});
    // quitAndRelaunch gives no task to await, so the test waits for its effects. The count alone
    // is not enough: the prompt has been asked while the request is still under way.
    ASSERT_TRUE(settle([&] { return h.prompt->asked == 1 && !h.delegate->quitting(); }));
    EXPECT_EQ(h.quits, 0);
    EXPECT_FALSE(h.delegate->pendingRelaunch());

    // Saved now: the next quit quits, without restarting.
    unblockRecord(h.root, id);
    h.delegate->quit();
    // The prompt would still answer KeepOpen, so a quit here also shows that it no longer stood in
    // the way once the record could be written.
    ASSERT_TRUE(settle([&] { return h.quits == 1; }));
    EXPECT_FALSE(h.delegate->pendingRelaunch());

    // A restart whose quit happens is kept for the program to run.
    Harness saved;
    saved.wire();
    saved.delegate->quitAndRelaunch({QStringLiteral("/usr/bin/kolvi"), {QStringLiteral("--storage-root")}});
    ASSERT_TRUE(settle([&] { return saved.quits == 1; }));
    // Asserted, not just expected, because the next line dereferences the optional.
    ASSERT_TRUE(saved.delegate->pendingRelaunch());
    EXPECT_EQ(saved.delegate->pendingRelaunch()->program, QStringLiteral("/usr/bin/kolvi"));
}

// Stopping takes time, so the first of the two requests is still waiting when the second comes and
// is ignored: one quit and one stop of the recorder.
TEST(MeetingAppDelegate, QuitWhileRecordingStopsTheRecordingFirst)
{
    Harness h;
    h.wire();
    QCoro::waitFor(h.store->startRecording());
    ASSERT_TRUE(h.store->recording());
    // Taken while the recording runs, as the id is needed to find the record after the stop.
    const QUuid id = *h.store->recordingID();
    QCoro::waitFor(quitTwice(*h.delegate));
    EXPECT_EQ(h.quits, 1);
    EXPECT_FALSE(h.store->recording());
    EXPECT_EQ(h.recorder->stops, 1);
    const Meeting saved = MeetingRepository::decode(
        FileSystem::readFile(MeetingRepository(h.root).directory(id) + QStringLiteral("/meeting.json")));
    EXPECT_EQ(saved.status, QStringLiteral("Audio saved · retry transcription"));
}

// The export mode has nobody to answer a question: unsaved changes are said
// on the standard error, and the application ends.
TEST(MeetingAppDelegate, TheExportNeverAsksAboutUnsavedChanges)
{
    Harness h(true, {QStringLiteral("--export-ui"), QStringLiteral("out.png")});
    h.wire();
    const QUuid id = h.store->create(QStringLiteral("Standup")).id;
    blockRecord(h.root, id);
    h.store->setTitle(QStringLiteral("Standup with notes"), id);
    ASSERT_TRUE(h.store->saveFailures().contains(id));
    QCoro::waitFor(h.delegate->requestQuit());
    EXPECT_EQ(h.prompt->asked, 0);
    EXPECT_EQ(h.quits, 1);
    // Must hold before first() is called, which needs a list that is not empty.
    ASSERT_EQ(h.warnings.size(), 1);
    EXPECT_TRUE(h.warnings.first().startsWith(QStringLiteral("Some meeting changes have not been saved. Standup with notes: ")))
        << h.warnings.first().toStdString();
}

// A quit that comes while a stop is under way ends the application only once
// that stop has saved the meeting's final status.
TEST(MeetingAppDelegate, QuitDuringAStopWaitsForIt)
{
    Harness h;
    h.wire();
    QCoro::waitFor(h.store->startRecording());
    ASSERT_TRUE(h.store->recording());
    const QUuid id = *h.store->recordingID();
    const QString record = MeetingRepository(h.root).directory(id) + QStringLiteral("/meeting.json");
    QString statusAtQuit;
    // Reads the record at the very moment of the quit. Read after waitFor, it could not show
    // whether the status was written before or after the quit.
    h.atQuit = [&] { statusAtQuit = MeetingRepository::decode(FileSystem::readFile(record)).status; };
    // The task is kept, not awaited: the stop has begun and is suspended, which the next assertion
    // confirms, so the quit meets it half done.
    QCoro::Task<> stop = h.store->stopRecording();
    ASSERT_TRUE(h.store->stopping());
    QCoro::waitFor(h.delegate->requestQuit());
    EXPECT_EQ(h.quits, 1);
    EXPECT_EQ(statusAtQuit, QStringLiteral("Audio saved · retry transcription"));
    // Still one stop: the quit waited for the one under way and did not stop the recorder again.
    EXPECT_EQ(h.recorder->stops, 1);
    // Lets the stop's task finish before the store it works on is destroyed with the Harness.
    QCoro::waitFor(std::move(stop));
}
