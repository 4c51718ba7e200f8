/*
 * Runs a Shell inside the test process, with a fake calendar, a silent recorder and callbacks in
 * place of the window and of process exit. The harness keeps what the callbacks receive, so a test
 * compares lines, exit codes, quits and renders with what it expects. A test builds the harness,
 * may fill the store or the calendar, and then makes the content appear, which applies the flags
 * and the saved capture mode. Work that finishes later on the event loop is awaited with settle()
 * before it is checked.
 */
#include "AppRouter.h"
#include "UserDefaults.h"
#include "Shell.h"
#include "ShellFixture.h"
#include "audio/CaptureLevels.h"
#include "calendar/MeetingReminders.h"
#include "engines/EngineState.h"
#include "FakeAudioAccess.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;
using Page = AppRouter::Page;

namespace {

// A shell on a library of its own with a fake calendar and a window that
// records what it was asked to do.
struct ShellHarness {
    QTemporaryDir temp;
    QString root = temp.path() + QStringLiteral("/library");
    std::shared_ptr<SilentRecorder> recorder = std::make_shared<SilentRecorder>();
    // Set when the shell calls makeCalendar, which hands the object over; the shell owns it and
    // this pointer does not keep it alive.
    FakeCalendar *calendar = nullptr;
    std::unique_ptr<Shell> shell;

    QStringList out, err;
    QList<int> exits;
    int quits = 0;
    QList<QUuid> histories;
    QList<bool> appearances;
    // What the window showed when it was rendered: the page and whether the
    // sheet was asked for.
    struct Render {
        QString destination;
        Page page;
        bool sheet;
    };
    QList<Render> renders;
    // When set, render throws a Failure with this text after noting the render, so a failed export
    // still counts in renders.
    std::optional<QString> renderFailure;

    // The flags come without the program name, which is put in front here. adjust runs after the
    // store options have their defaults and before the shell is built, so it can replace them.
    // exportWait is the least time before an export renders.
    explicit ShellHarness(QStringList flags, std::function<void(MeetingStore::Options &)> adjust = {},
                          std::chrono::milliseconds exportWait = std::chrono::milliseconds(50),
                          std::shared_ptr<AudioAccess> audioAccess = {})
    {
        Shell::Options options;
        flags.prepend(QStringLiteral("kolvi"));
        options.arguments = LaunchArguments(flags);
        options.store = silentStore(root, recorder);
        options.engines = unreachableEngines();
        if (adjust)
            adjust(options.store);
        options.audioAccess = std::move(audioAccess);
        options.makeCalendar = [this](bool) {
            auto fake = std::make_unique<FakeCalendar>();
            calendar = fake.get();
            return fake;
        };
        options.output.out = [this](const QString &line) { out.append(line); };
        options.output.err = [this](const QString &line) { err.append(line); };
        options.output.exitNow = [this](int status) { exits.append(status); };
        options.output.quit = [this] { ++quits; };
        options.exportWait = exportWait;
        shell = std::make_unique<Shell>(std::move(options));
        Shell::Window window;
        window.openHistory = [this](QUuid id) { histories.append(id); };
        window.forceAppearance = [this](bool dark) { appearances.append(dark); };
        // Takes the page from the router at the moment of the render, which lets a test see
        // whether the preview was in place by then.
        window.render = [this](QString destination, bool sheet) {
            renders.append({destination, shell->router().page(), sheet});
            if (renderFailure)
                throw Failure(*renderFailure);
        };
        shell->setWindow(std::move(window));
    }

    // A scheduled export runs to its end first (a coroutine left waiting
    // would outlive the test).
    ~ShellHarness()
    {
        if (shell->delegate().exportScheduled())
            settle([this] { return !out.isEmpty() || !err.isEmpty(); });
    }

    bool appear()
    {
        shell->contentAppeared();
        return settle([this] { return shell->previewApplied(); });
    }
};

} // namespace

TEST(Shell, ARecordActionBeforeTheWindowRecordsOnceTheReferencesAreInPlace)
{
    ShellHarness h({});
    ReminderResponse response;
    response.actionIdentifier = QStringLiteral("kolvi.record");
    // The key ends in "early" while the calendar holds a call with the record "soon", so the title
    // checked below comes from the call's time and not from the key.
    response.userInfo.insert(QStringLiteral("sourceKey"), QStringLiteral("eventkit|local|work|early"));
    h.shell->delegate().respond(response);
    ASSERT_TRUE(h.shell->delegate().pendingReminder());
    // The call is under way (it starts within the lead), so the recording
    // takes its name.
    CalendarEvent soon = call(QStringLiteral("soon"), QStringLiteral("Quarterly planning"));
    soon.start = Timestamp::now().addingSeconds(300);
    h.calendar->events = {soon};

    ASSERT_TRUE(h.appear());
    EXPECT_FALSE(h.shell->delegate().pendingReminder());
    ASSERT_TRUE(settle([&] { return h.shell->store().recording(); }));
    EXPECT_EQ(h.shell->store().selected()->title, QStringLiteral("Quarterly planning"));
    EXPECT_EQ(h.shell->router().page(), Page::Meeting);
    // Ends the recording before the second appearance, so a replayed action could show as a second
    // start instead of being masked by one still running.
    QCoro::waitFor(h.shell->store().stopRecording());
    // A second appearance replays nothing.
    ASSERT_TRUE(h.appear());
    EXPECT_EQ(h.recorder->starts, 1);
}

TEST(Shell, ThePreviewFlagsShowTheRequestedScreen)
{
    struct Case {
        QStringList flags;
        Page page;
        bool history = false;
        float call = 0; // the preview call level, when the meters are previewed
        bool callMissing = false;
        bool meters = false;
        bool calendar = false;
        std::optional<NotesModelState::Kind> notes = std::nullopt;
        // The values handed to forceAppearance, true for dark. The match is on the exact word:
        // "dark" gives true, "Dark" gives false, and the flag without a value forces nothing.
        QList<bool> appearances = {};
    };
    const QString e = QStringLiteral("--export-ui"), png = QStringLiteral("out.png");
    // Rows with two page flags fix which one wins: Deleted beats the meeting page, whether its
    // flag stands before --show-meeting or after --show-history, and the history is still opened
    // when its page loses. Alone, --show-history brings the meeting page with it.
    const Case cases[] = {
        {{e, png}, Page::Library},
        {{e, png, QStringLiteral("--show-meeting")}, Page::Meeting},
        {{e, png, QStringLiteral("--show-deleted"), QStringLiteral("--show-meeting")}, Page::Deleted},
        {{e, png, QStringLiteral("--show-history")}, Page::Meeting, true},
        {{e, png, QStringLiteral("--show-history"), QStringLiteral("--show-deleted")}, Page::Deleted, true},
        {{e, png, QStringLiteral("--preview-recording")}, Page::Meeting, false, 0.05f, false, true},
        {{e, png, QStringLiteral("--preview-recording"), QStringLiteral("--preview-call-missing")}, Page::Meeting, false,
         0.0f, true, true},
        {{e, png, QStringLiteral("--preview-calendar")}, Page::Library, false, 0, false, false, true},
        {{e, png, QStringLiteral("--preview-notes-download"), QStringLiteral("downloading")}, Page::Library, false, 0,
         false, false, false, NotesModelState::Kind::Downloading},
        {{e, png, QStringLiteral("--appearance"), QStringLiteral("dark")}, Page::Library, false, 0, false, false, false,
         {}, {true}},
        {{e, png, QStringLiteral("--appearance"), QStringLiteral("Dark")}, Page::Library, false, 0, false, false, false,
         {}, {false}},
        {{e, png, QStringLiteral("--appearance")}, Page::Library},
        // Without an export nothing of this applies.
        {{QStringLiteral("--show-deleted"), QStringLiteral("--appearance"), QStringLiteral("dark")}, Page::Library},
        {{e}, Page::Library}, // no path: no export, but the preview flags count
        {{QStringLiteral("--preview-calendar"), e}, Page::Library, false, 0, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags.join(u' ').toStdString());
        ShellHarness h(c.flags);
        const QUuid selected = h.shell->store().create(QStringLiteral("Standup")).id;
        ASSERT_TRUE(h.appear());
        EXPECT_EQ(h.shell->router().page(), c.page);
        EXPECT_EQ(h.histories, c.history ? QList<QUuid>{selected} : QList<QUuid>{});
        if (c.meters) {
            EXPECT_FLOAT_EQ(h.shell->store().levels().microphone(), 0.07f);
            EXPECT_FLOAT_EQ(h.shell->store().levels().callLevel(), c.call);
            EXPECT_EQ(h.shell->store().levels().callMissing(), c.callMissing);
        }
        EXPECT_EQ(h.calendar->previewAt.has_value(), c.calendar);
        if (c.notes) {
            EXPECT_EQ(h.shell->engines().notesModel().kind(), *c.notes);
        }
        EXPECT_EQ(h.appearances, c.appearances);
    }
}

// The saved capture mode is applied at each appearance of the content, with
// what the sound server offers then: a monitor that appears later (the sound
// server started after the application) lets a saved meeting mode apply.
TEST(Shell, TheSavedCaptureModeIsAppliedAtEachAppearanceWithTheSoundServerOfThen)
{
    auto access = std::make_shared<FakeAudioAccess>();
    ShellHarness h({}, {}, std::chrono::milliseconds(50), access);
    UserDefaults::shared().setCaptureMode(CaptureModes::rawValue(CaptureMode::Meeting));
    ASSERT_TRUE(h.appear());
    // Without this wait the microphone mode below could simply be the state before the sound
    // server answered, and not the result of its offering no monitor.
    ASSERT_TRUE(settle([&] { return h.shell->meetingAudio().answered(); }));
    EXPECT_EQ(h.shell->store().captureMode(), CaptureMode::Microphone);
    h.shell->contentDisappeared();
    access->state.meetingAudioSupported = true;
    ASSERT_TRUE(h.appear());
    ASSERT_TRUE(settle([&] { return h.shell->store().captureMode() == CaptureMode::Meeting; }));
    // Changed between appearances (the first run's "Skip meeting audio"), it
    // is applied at the next one.
    UserDefaults::shared().setCaptureMode(CaptureModes::rawValue(CaptureMode::Microphone));
    h.shell->contentDisappeared();
    ASSERT_TRUE(h.appear());
    EXPECT_EQ(h.shell->store().captureMode(), CaptureMode::Microphone);
    // The shared defaults are not part of the harness, so the mode saved here would reach later
    // tests in the same process.
    UserDefaults::shared().setCaptureMode(QString());
}

// The next recording records what can be recorded: while the sound server
// offers no monitor, the meeting mode gives way to the microphone's, and it
// comes back with the monitor, unless a mode was chosen meanwhile. The sound
// server is asked without the window waiting: until it answers, the call
// counts as recordable.
TEST(Shell, TheCaptureModeFollowsWhatTheSoundServerOffers)
{
    auto access = std::make_shared<FakeAudioAccess>();
    access->state.meetingAudioSupported = true;
    ShellHarness h({}, [](MeetingStore::Options &store) { store.meetingAudioAvailable = true; },
                   std::chrono::milliseconds(50), access);
    MeetingStore &store = h.shell->store();
    MeetingAudioCheck &check = h.shell->meetingAudio();
    EXPECT_TRUE(check.available());
    EXPECT_FALSE(check.answered());
    ASSERT_TRUE(h.appear());
    ASSERT_TRUE(settle([&] { return check.answered(); }));
    EXPECT_EQ(store.captureMode(), CaptureMode::Meeting);

    struct Step {
        const char *what;
        bool monitor;
        std::optional<CaptureMode> chosen; // by the user before the check
        CaptureMode expected;
    };
    // The steps build on each other, so their order matters. Choosing the microphone while the
    // monitor is away replaces the meeting mode, so the fourth step stays on the microphone. The
    // fifth chooses the meeting mode but falls back for want of a monitor, and the sixth gets that
    // choice back without a new one.
    const Step steps[] = {
        {"the monitor goes: the microphone's", false, {}, CaptureMode::Microphone},
        {"it comes back: the meeting mode again", true, {}, CaptureMode::Meeting},
        {"it goes again", false, {}, CaptureMode::Microphone},
        {"the microphone chosen meanwhile stays when it comes back", true, CaptureMode::Microphone,
         CaptureMode::Microphone},
        {"the meeting mode chosen, the monitor goes", false, CaptureMode::Meeting, CaptureMode::Microphone},
        {"and comes back", true, {}, CaptureMode::Meeting},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.chosen)
            store.setCaptureMode(*step.chosen);
        // Read before refresh(), so the wait below needs a newer check and is not met by the
        // answer to an earlier one.
        const int checks = access->checks();
        access->state.meetingAudioSupported = step.monitor;
        check.refresh();
        ASSERT_TRUE(settle([&] { return access->checks() > checks && check.available() == step.monitor; }));
        EXPECT_EQ(store.captureMode(), step.expected);
    }
}

TEST(Shell, TheExportReportsOnTheRightStreamAndEndsTheProcessAsItShould)
{
    struct Case {
        QStringList flags;
        std::optional<QString> renderFailure;
        bool select = true;
        QStringList out, err;
        // A success leaves this empty and asks for one quit; a failure exits with 1 and asks for
        // no quit.
        QList<int> exits;
        int quits;
    };
    const QString e = QStringLiteral("--export-ui");
    const QString unavailable =
        QStringLiteral("Window export failed: Close any sheet and open the main meeting window before exporting.");
    const QString here = QDir::currentPath();
    // The first row gives the flag twice and expects one export, to the first path, made absolute
    // from the current directory. The second expects "/tmp/x/../y.png" to be reported as
    // "/tmp/y.png". In the failing rows the text thrown by render follows a fixed prefix on err,
    // and out stays empty.
    const Case cases[] = {
        {{e, QStringLiteral("shots/a.png"), e, QStringLiteral("b.png")}, {}, true,
         {QStringLiteral("Exported app content: ") + here + QStringLiteral("/shots/a.png")}, {}, {}, 1},
        {{e, QStringLiteral("/tmp/x/../y.png")}, {}, true, {QStringLiteral("Exported app content: /tmp/y.png")}, {}, {},
         1},
        {{e, QStringLiteral("/nowhere/a.png")}, QStringLiteral("The file could not be written."), true, {},
         {QStringLiteral("Window export failed: The file could not be written.")}, {1}, 0},
        {{e, QStringLiteral("/tmp/h.png"), QStringLiteral("--show-history")},
         QStringLiteral("Close any sheet and open the main meeting window before exporting."), false, {}, {unavailable},
         {1}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags.join(u' ').toStdString());
        ShellHarness h(c.flags);
        h.renderFailure = c.renderFailure;
        h.shell->store().create(QStringLiteral("Standup"));
        if (!c.select)
            h.shell->store().setSelectedID(std::nullopt);
        ASSERT_TRUE(h.appear());
        ASSERT_TRUE(settle([&] { return !h.out.isEmpty() || !h.err.isEmpty(); }));
        // The report and the end of the process are separate callbacks, so a line in out or err
        // does not yet prove that the quit or exit was asked for.
        ASSERT_TRUE(settle([&] { return h.quits + h.exits.size() > 0; }));
        EXPECT_EQ(h.out, c.out);
        EXPECT_EQ(h.err, c.err);
        EXPECT_EQ(h.exits, c.exits);
        EXPECT_EQ(h.quits, c.quits);
        // Once per process, however often the content appears.
        ASSERT_TRUE(h.appear());
        // The least wait in this harness is 50 ms, so 200 ms gives a second export time to render
        // and be counted.
        QCoro::waitFor(QCoro::sleepFor(std::chrono::milliseconds(200)));
        EXPECT_EQ(h.renders.size(), 1);
    }
}

TEST(Shell, TheExportSelectsTheRequestedMeetingAtOnce)
{
    QTemporaryDir temp;
    QStringList ids;
    {
        ShellHarness first({});
        first.shell->store().create(QStringLiteral("Older"));
        ids.append(first.shell->store().create(QStringLiteral("Newer")).id.toString(QUuid::WithoutBraces));
        // The list has the newest meeting first, so last() is "Older" and ids[1] names a meeting
        // that is not selected by default.
        ids.append(first.shell->store().meetings().last().id.toString(QUuid::WithoutBraces));
        // The harness removes its own folder when it goes, so the library moves into the test's
        // folder, where each shell below opens it.
        QDir().rename(first.root, temp.path() + QStringLiteral("/library"));
    }
    struct Case {
        QString value;
        QString selectedTitle;
    };
    // An id matches in either letter case. Text that is no id, or an id that no meeting has,
    // leaves the default selection, the newest meeting.
    const Case cases[] = {
        {ids[1].toUpper(), QStringLiteral("Older")},
        {ids[1], QStringLiteral("Older")},
        {QStringLiteral("not-a-uuid"), QStringLiteral("Newer")},
        {QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("Newer")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        ShellHarness h({QStringLiteral("--export-ui"), QStringLiteral("/tmp/s.png"), QStringLiteral("--select-meeting"),
                        c.value},
                       [&](MeetingStore::Options &o) { o.storageRoot = temp.path() + QStringLiteral("/library"); },
                       std::chrono::seconds(1));
        // Called directly and not through appear(), since the selection has to be right as soon as
        // this returns, with nothing awaited.
        h.shell->contentAppeared();
        EXPECT_EQ(h.shell->store().selected()->title, c.selectedTitle);
    }
}

TEST(Shell, TheExportWaitsForThePreviewHoweverLongTheEngineProbesTake)
{
    // Engines that accept a connection and never answer: each probe runs
    // into its two-second limit, so the preview lands after the least wait.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held.append(silent.nextPendingConnection()); });
    const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    // The least wait is 500 ms, well below the two seconds of a probe. An export that counted just
    // this wait would render before the preview, and the page noted would not be Deleted.
    ShellHarness h({QStringLiteral("--export-ui"), QStringLiteral("/tmp/late.png"), QStringLiteral("--show-deleted")},
                   [&](MeetingStore::Options &o) {
                       o.speechBaseURL = base;
                       o.notesHealthURL = base.resolved(QUrl(QStringLiteral("/health")));
                   },
                   std::chrono::milliseconds(500));
    h.shell->contentAppeared();
    ASSERT_TRUE(settle([&] { return !h.renders.isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(h.shell->previewApplied());
    // The page was noted during the render, so this proves the order; previewApplied() is read
    // afterwards and could have turned true late.
    EXPECT_EQ(h.renders.first().page, Page::Deleted);
    EXPECT_EQ(h.out, QStringList{QStringLiteral("Exported app content: /tmp/late.png")});
}

TEST(Shell, TheExportWaitsAtLeastItsLeastWait)
{
    ShellHarness h({QStringLiteral("--export-ui"), QStringLiteral("/tmp/w.png")}, {}, std::chrono::milliseconds(800));
    // Started before the content appears, so the measured span holds the whole wait of 800 ms. It
    // has no upper bound here, as settle() may notice the render later.
    const auto started = std::chrono::steady_clock::now();
    h.shell->contentAppeared();
    ASSERT_TRUE(settle([&] { return !h.renders.isEmpty(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(800));
}
