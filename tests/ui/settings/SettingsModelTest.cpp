// The settings window's tabs, capture choices, reminders, engine rows and
// the folders it opens.

#include "FakeAudioAccess.h"
#include "PlatformTexts.h"
#include "SavedDefaults.h"
#include "SettingsModel.h"
#include "EnginesOff.h"
#include "store/StoreFixture.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kolvi;

namespace {

// Gives each test a model wired to a real store, engines that are off, a fake audio access and
// recorded defaults. Tests change these parts directly and watch the model follow, or call the
// model and look at what reached them.
class SettingsModelTest : public kolvi::testing::StoreFixture {
protected:
    SettingsModelTest()
    {
        // The member initialisers have run by now, so audio already points to the fake.
        audio->state = {AudioAccessState::Microphone::Authorized, true, true};
    }

    // The model holds plain pointers to the store, the engines and the defaults, so it must not
    // outlive the fixture; the tests keep it in a local variable, which goes first.
    std::unique_ptr<SettingsModel> settings()
    {
        SettingsModel::Services services;
        services.access = audio;
        services.defaults = &saved.defaults;
        // The comma operator records the folder and then reports success, so no real folder window
        // opens.
        services.openFolder = [this](const QString &folder) { return opened.append(folder), true; };
        // Reads the field at each call, so a test may set the log folder after the model is built.
        services.logFolder = [this]() -> std::optional<QString> { return logFolder; };
        return std::make_unique<SettingsModel>(store.get(), engines.get(), std::move(services));
    }

    static QStringList titles(const SettingsModel &model)
    {
        QStringList list;
        for (const SettingsTab &tab : model.tabs())
            list.append(tab.title);
        return list;
    }

    std::unique_ptr<MeetingStore> store = open();
    std::unique_ptr<EngineSupervisor> engines = kolvi::testing::enginesOff();
    std::shared_ptr<FakeAudioAccess> audio = std::make_shared<FakeAudioAccess>();
    kolvi::testing::SavedDefaults saved;
    std::optional<QString> logFolder;
    QStringList opened;
};

TEST_F(SettingsModelTest, TheUpdatesTabFollowsTheUpdatersAvailability)
{
    const auto model = settings();
    const QStringList four{QStringLiteral("Recording"), QStringLiteral("Calendar"), QStringLiteral("Engines"),
                           QStringLiteral("Storage")};
    EXPECT_EQ(titles(*model), four);
    // Created after the first look at the tabs, so it counts the two switches alone: on, then off.
    QSignalSpy changed(model.get(), &SettingsModel::tabsChanged);
    model->setUpdatesAvailable(true);
    EXPECT_EQ(titles(*model), four + QStringList{QStringLiteral("Updates")});
    EXPECT_EQ(model->tabs().last().symbol, QStringLiteral("arrow.down.circle"));
    model->setUpdatesAvailable(false);
    EXPECT_EQ(titles(*model), four);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(SettingsModelTest, MeetingAudioIsOfferedOnlyWhereTheCallCanBeRecorded)
{
    struct Case {
        bool supported;
        QStringList choices;
    };
    for (const Case &c :
         {Case{true, {QStringLiteral("Microphone and meeting audio"), QStringLiteral("Microphone only")}},
          Case{false, {QStringLiteral("Microphone only")}}}) {
        // Set before the model is built, and each case builds its own model.
        audio->state.meetingAudioSupported = c.supported;
        const auto model = settings();
        EXPECT_EQ(model->captureChoices(), c.choices) << c.supported;
    }
}

TEST_F(SettingsModelTest, ChoosingACaptureModeSetsTheStoreAndSavesIt)
{
    const auto model = settings();
    ASSERT_EQ(store->captureMode(), CaptureMode::Meeting);
    // The picker's index 0 is meeting audio and 1 is the microphone alone, in the order of
    // captureChoices().
    EXPECT_EQ(model->captureIndex(), 0);
    model->chooseCapture(1);
    EXPECT_EQ(store->captureMode(), CaptureMode::Microphone);
    EXPECT_EQ(model->captureIndex(), 1);
    model->chooseCapture(0);
    // One entry per write, in order. The saved value "Microphone + system" is not the wording
    // shown in the picker, so changing a label must not change what is stored.
    EXPECT_EQ(saved.changes, (QStringList{QStringLiteral("CaptureMode=Microphone only"),
                                   QStringLiteral("CaptureMode=Microphone + system")}));
}

TEST_F(SettingsModelTest, ThePickerIsClosedWhileRecording)
{
    const auto model = settings();
    QSignalSpy changed(model.get(), &SettingsModel::captureChanged);
    store->setRecording(true);
    EXPECT_FALSE(model->captureEnabled());
    EXPECT_FALSE(model->fastModeEnabled());
    EXPECT_FALSE(changed.isEmpty());
    // The model itself has to refuse the choice, not just report the picker as closed: the store
    // keeps its mode and nothing is written.
    model->chooseCapture(1);
    EXPECT_EQ(store->captureMode(), CaptureMode::Meeting);
    EXPECT_TRUE(saved.changes.isEmpty());
    // Starting the speech engine stays possible.
    EXPECT_TRUE(model->startSpeechEnabled());
}

TEST_F(SettingsModelTest, SwitchingRemindersSavesAndReplansThem)
{
    const auto model = settings();
    QSignalSpy toggled(model.get(), &SettingsModel::remindersToggled);
    // Showing the window replans nothing.
    EXPECT_TRUE(model->meetingReminders());
    EXPECT_TRUE(toggled.isEmpty());
    model->setMeetingReminders(false);
    // The same value a second time must neither save nor signal, which is why one change and one
    // signal are expected below.
    model->setMeetingReminders(false);
    EXPECT_EQ(saved.changes, QStringList{QStringLiteral("MeetingReminders=0")});
    EXPECT_EQ(toggled.count(), 1);
    // Changed elsewhere: the toggle follows; replanning is the writer's.
    QSignalSpy shown(model.get(), &SettingsModel::meetingRemindersChanged);
    // Written past the model, straight to the defaults. meetingRemindersChanged is emitted so the
    // window can follow, while the count of remindersToggled stays at 1.
    saved.defaults.setMeetingReminders(true);
    EXPECT_TRUE(model->meetingReminders());
    EXPECT_EQ(shown.count(), 1);
    EXPECT_EQ(toggled.count(), 1);
}

TEST_F(SettingsModelTest, CallsThisWeekLeaveOutCancelledOnes)
{
    const auto model = settings();
    auto call = [](bool cancelled) {
        CalendarEvent event;
        event.source.cancelled = cancelled;
        return event;
    };
    // Three events with one cancelled give "2 calls"; a list with nothing but cancelled ones gives
    // "0 calls" and still reads as connected.
    model->setUpcoming({call(false), call(true), call(false)});
    EXPECT_EQ(model->calendarConnected(), QStringLiteral("Connected \u00B7 2 calls this week"));
    model->setUpcoming({call(true)});
    EXPECT_EQ(model->calendarConnected(), QStringLiteral("Connected \u00B7 0 calls this week"));
}

TEST_F(SettingsModelTest, EngineRowsFollowTheSupervisor)
{
    const auto model = settings();
    // Before anything is started both engines read "Checking", which is a different word from
    // "Off".
    EXPECT_EQ(model->speechWord(), QStringLiteral("Checking"));
    EXPECT_EQ(model->notesWord(), QStringLiteral("Checking"));
    EXPECT_EQ(model->engineFiles(), QStringLiteral("Not set"));
    QSignalSpy changed(model.get(), &SettingsModel::enginesChanged);
    model->startSpeech();
    // The state arrives some time after startSpeech() returns, so the test polls for up to ten
    // seconds. It stops here on a timeout, as the checks below build on that change.
    ASSERT_TRUE(kolvi::testing::waitUntil([&] { return model->speechWord() == QStringLiteral("Off"); },
                                          std::chrono::seconds(10)));
    EXPECT_FALSE(changed.isEmpty());

    const QString folder = temp.path() + QStringLiteral("/engines");
    model->chooseEngineFiles(folder);
    EXPECT_EQ(model->engineFiles(), folder);
    // An empty path stands for a closed folder dialog and must leave the earlier choice in place.
    model->chooseEngineFiles({}); // cancelled
    EXPECT_EQ(model->engineFiles(), folder);
}

// While notes are not offered, the engines tab says how to give the
// application a notes server; once they are (here, the notes preview), it
// says nothing.
TEST_F(SettingsModelTest, TheEnginesTabSaysHowToSupplyANotesServerWhileNotesAreOff)
{
    const auto model = settings();
    // The hint depends on this starting state, so the test stops if notes are already offered.
    ASSERT_FALSE(engines->notesAvailable());
    EXPECT_EQ(model->notesServerHint(), platformText(PlatformText::NotesServerHowTo));
    EXPECT_TRUE(model->notesServerHint().contains(QStringLiteral("llama-server")));
    QSignalSpy changed(model.get(), &SettingsModel::enginesChanged);
    engines->previewNotesDownload(QStringLiteral("missing"));
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(model->notesServerHint(), QString());
}

TEST_F(SettingsModelTest, StateWords)
{
    // The flag passed to ready() does not alter the word, and neither do the messages of missing()
    // and failed() appear in it.
    EXPECT_EQ(SettingsModel::stateWord(EngineState::ready(true)), QStringLiteral("Ready"));
    EXPECT_EQ(SettingsModel::stateWord(EngineState::ready(false)), QStringLiteral("Ready"));
    EXPECT_EQ(SettingsModel::stateWord(EngineState::missing(QStringLiteral("x"))), QStringLiteral("Not installed"));
    EXPECT_EQ(SettingsModel::stateWord(EngineState::failed(QStringLiteral("x"))), QStringLiteral("Didn't start"));
    EXPECT_EQ(SettingsModel::stateWord(EngineState::starting()), QStringLiteral("Starting"));
    EXPECT_EQ(SettingsModel::stateWord(EngineState::stopped()), QStringLiteral("Off"));
}

TEST_F(SettingsModelTest, FoldersOpenOnlyWhenTheyExist)
{
    const auto model = settings();
    // The path is set but the folder does not exist yet, so the first request opens nothing.
    logFolder = temp.path() + QStringLiteral("/logs");
    model->showEngineLogs();
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(QDir().mkpath(*logFolder));
    model->showEngineLogs();
    model->showLibrary();
    // Two entries from three requests: the logs once their folder exists, then the library's root.
    EXPECT_EQ(opened, (QStringList{*logFolder, store->repository()->root()}));
}

TEST_F(SettingsModelTest, ShowWelcomeAgainClearsOnlyTheDoneFlag)
{
    saved.defaults.setOnboardingDone(true);
    saved.defaults.setOnboardingStep(1);
    // Drops the entries made by the two setters above, so what is recorded from here on comes from
    // the model.
    saved.changes.clear();
    const auto model = settings();
    model->showWelcomeAgain();
    EXPECT_EQ(saved.changes, QStringList{QStringLiteral("OnboardingDone=0")});
    // The saved step survives; clearing the done flag does not reset it.
    EXPECT_EQ(saved.defaults.onboardingStep(), 1);
}

TEST(SettingsVersion, MissingPartsReadAsQuestionMarks)
{
    EXPECT_EQ(SettingsModel::version(QStringLiteral("1.2"), QStringLiteral("45")), QStringLiteral("1.2 (45)"));
    // Each part falls back on its own, so a known version keeps its number when the build is
    // absent.
    EXPECT_EQ(SettingsModel::version(QStringLiteral("1.2"), std::nullopt), QStringLiteral("1.2 (?)"));
    EXPECT_EQ(SettingsModel::version(std::nullopt, std::nullopt), QStringLiteral("? (?)"));
}

} // namespace
