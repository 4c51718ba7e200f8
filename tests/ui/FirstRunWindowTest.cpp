// The main window's first run and its configuration windows, loaded as the
// program loads them: the first-run flow in place of the content while it is
// not done (its step and completion saved at once), the settings window of
// the "Settings…" command and the connections window of the sidebar.

#include "FakeAudioAccess.h"
#include "SavedDefaults.h"
#include "ShellFixture.h"
#include "UserDefaults.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

class FirstRunWindow : public ShellFixture {
protected:
    // Each test loads the window itself, once it has set up what it needs.
    void SetUp() override {}

    // The window with the first-run flow allowed, on the saved step, with
    // the microphone as `microphone` answers.
    void load(AudioAccessState::Microphone microphone, int savedStep = 0)
    {
        saved.defaults.setOnboardingStep(savedStep);
        makeHost();
        access->state.microphone = microphone;
        access->state.meetingAudioSupported = true;
        host->setAudioAccess(access);
        host->setOnboardingAllowed(true);
        host->load();
        host->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host->window()));
    }

    // Waits until the item with this name is in the window (or is gone).
    bool waitFor(const char *name, bool present = true) const
    {
        return QTest::qWaitFor([&] { return (item(name) != nullptr) == present; }, 10'000);
    }

    static QQuickWindow *topLevel(const char *name)
    {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        for (QWindow *window : windows)
            if (window->objectName() == QString::fromLatin1(name) && window->isVisible())
                return qobject_cast<QQuickWindow *>(window);
        return nullptr;
    }

    SavedDefaults saved;
    std::shared_ptr<FakeAudioAccess> access = std::make_shared<FakeAudioAccess>();
};

TEST_F(FirstRunWindow, ReturnLeadsThroughBothStepsSavingEachAndThenShowsTheContent)
{
    load(AudioAccessState::Microphone::Authorized);
    ASSERT_TRUE(waitFor("welcomePage"));
    EXPECT_EQ(item("libraryPage"), nullptr);

    // Return is "Get started": the access step, saved at once.
    QTest::keyClick(host->window(), Qt::Key_Return);
    ASSERT_TRUE(waitFor("accessStep"));
    EXPECT_EQ(saved.defaults.onboardingStep(), 1);
    EXPECT_FALSE(saved.defaults.onboardingDone());
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("continue")->isEnabled(); }, 10'000));
    EXPECT_FALSE(item("continueHint")->isVisible());

    // "Back" returns to the welcome page, saved too.
    QMetaObject::invokeMethod(item("back"), "clicked");
    ASSERT_TRUE(waitFor("welcomePage"));
    EXPECT_EQ(saved.defaults.onboardingStep(), 0);

    // Return twice: done, the step back at 0, and the window's content.
    QTest::keyClick(host->window(), Qt::Key_Return);
    ASSERT_TRUE(waitFor("accessStep"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("continue")->isEnabled(); }, 10'000));
    QSignalSpy appeared(host.get(), &MainWindowHost::contentAppeared);
    QTest::keyClick(host->window(), Qt::Key_Return);
    ASSERT_TRUE(waitFor("onboarding", false));
    EXPECT_TRUE(saved.defaults.onboardingDone());
    EXPECT_EQ(saved.defaults.onboardingStep(), 0);
    EXPECT_FALSE(host->showsOnboarding());
    EXPECT_GE(appeared.count(), 1);

    // "Show welcome again" brings the flow back at its first page.
    saved.defaults.setOnboardingDone(false);
    EXPECT_TRUE(waitFor("welcomePage"));
}

TEST_F(FirstRunWindow, ContinueWaitsForTheMicrophoneAndReturnDoesNothingUntilThen)
{
    // A saved step other than 0 opens on the access step (a relaunch).
    load(AudioAccessState::Microphone::Denied, 2);
    ASSERT_TRUE(waitFor("accessStep"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("openMicrophoneSettings")->isVisible(); }, 10'000));
    EXPECT_FALSE(item("continue")->isEnabled());
    EXPECT_TRUE(item("continueHint")->isVisible());
    EXPECT_FALSE(item("allowMicrophone")->isVisible());

    QTest::keyClick(host->window(), Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_FALSE(saved.defaults.onboardingDone());
    EXPECT_NE(item("accessStep"), nullptr);

    // The user allows it in the sound settings and comes back.
    QMetaObject::invokeMethod(item("openMicrophoneSettings"), "clicked");
    ASSERT_EQ(access->openedPages(), std::vector{SoundSettingsPage::Input});
    access->state.microphone = AudioAccessState::Microphone::Authorized;
    QObject *model = item("accessStep")->property("access").value<QObject *>();
    ASSERT_NE(model, nullptr);
    QMetaObject::invokeMethod(model, "refresh");
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("continue")->isEnabled(); }, 10'000));
    EXPECT_TRUE(item("microphoneAllowed")->isVisible());
    EXPECT_FALSE(item("continueHint")->isVisible());
}

TEST_F(FirstRunWindow, SkippingMeetingAudioSavesMicrophoneOnlyAndStaysOnTheStep)
{
    load(AudioAccessState::Microphone::Authorized, 1);
    ASSERT_TRUE(waitFor("accessStep"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item("skipLine")->isVisible(); }, 10'000));
    QMetaObject::invokeMethod(item("skipMeetingAudio"), "clicked");
    EXPECT_EQ(saved.defaults.captureMode(), QStringLiteral("Microphone only"));
    EXPECT_EQ(store->captureMode(), CaptureMode::Microphone);
    EXPECT_NE(item("accessStep"), nullptr);
    EXPECT_TRUE(item("skipLine")->isVisible());
}

TEST_F(FirstRunWindow, RestartAppReachesTheProgram)
{
    load(AudioAccessState::Microphone::Authorized, 1);
    ASSERT_TRUE(waitFor("accessStep"));
    QObject *model = item("accessStep")->property("access").value<QObject *>();
    ASSERT_NE(model, nullptr);
    QSignalSpy relaunch(host.get(), &MainWindowHost::relaunchRequested);
    QMetaObject::invokeMethod(model, "relaunch");
    EXPECT_EQ(relaunch.count(), 1);
}

TEST_F(FirstRunWindow, SettingsOpenFromTheirShortcutAsOneWindowOfTheirOwn)
{
    saved.defaults.setOnboardingDone(true);
    load(AudioAccessState::Microphone::Authorized);
    ASSERT_TRUE(waitFor("libraryPage"));
    QTest::keyClick(host->window(), Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return topLevel("settings") != nullptr; }, 10'000));
    QQuickWindow *settings = topLevel("settings");
    EXPECT_EQ(settings->size(), QSize(520, 340));
    // No updater: four tabs.
    QQuickItem *tabs = find(settings->contentItem(), QStringLiteral("tabs"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->property("count").toInt(), 4);

    // Asked again, the same window comes forward.
    host->openSettings();
    QTest::qWait(50);
    int shown = 0;
    for (QWindow *window : QGuiApplication::topLevelWindows())
        shown += window->objectName() == QStringLiteral("settings") && window->isVisible();
    EXPECT_EQ(shown, 1);

    // "Show welcome again" there brings the first run back in the main window.
    QQuickItem *again = find(settings->contentItem(), QStringLiteral("tabContent"));
    ASSERT_NE(again, nullptr);
    QObject *model = settings->property("model").value<QObject *>();
    ASSERT_NE(model, nullptr);
    QMetaObject::invokeMethod(model, "showWelcomeAgain");
    EXPECT_TRUE(waitFor("welcomePage"));
    EXPECT_NE(topLevel("settings"), nullptr);
}

TEST_F(FirstRunWindow, TheConnectionsWindowOpensOnSettingsWithAnEmptyKeyFieldAndClosesOnDoneOrEscape)
{
    saved.defaults.setOnboardingDone(true);
    load(AudioAccessState::Microphone::Authorized);
    ASSERT_TRUE(waitFor("libraryPage"));
    Q_EMIT host->connectionsRequested();
    ASSERT_TRUE(QTest::qWaitFor([] { return topLevel("connections") != nullptr; }, 10'000));
    QQuickWindow *connections = topLevel("connections");
    EXPECT_EQ(connections->transientParent(), host->window());
    EXPECT_EQ(connections->modality(), Qt::WindowModal);
    // No calendar account yet: the settings tab, with nothing in the key field.
    QObject *model = connections->property("model").value<QObject *>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->property("tab").toString(), QStringLiteral("settings"));
    QQuickItem *key = find(connections->contentItem(), QStringLiteral("apiKey"));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->property("text").toString(), QString());
    EXPECT_EQ(key->property("echoMode").toInt(), 2); // TextInput.Password

    // A key typed, then "Done": the window goes with what was typed.
    model->setProperty("apiKey", QStringLiteral("typed-key"));
    EXPECT_EQ(key->property("text").toString(), QStringLiteral("typed-key"));
    QQuickItem *done = find(connections->contentItem(), QStringLiteral("done"));
    ASSERT_NE(done, nullptr);
    QMetaObject::invokeMethod(done, "clicked");
    EXPECT_TRUE(QTest::qWaitFor([] { return topLevel("connections") == nullptr; }, 10'000));
    // Opened again, it starts afresh: the key field is empty.
    Q_EMIT host->connectionsRequested();
    ASSERT_TRUE(QTest::qWaitFor([] { return topLevel("connections") != nullptr; }, 10'000));
    key = find(topLevel("connections")->contentItem(), QStringLiteral("apiKey"));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->property("text").toString(), QString());
    // Escape closes it as "Done" does.
    connections = topLevel("connections");
    // (The offscreen platform has no window manager to focus a new window.)
    connections->requestActivate();
    ASSERT_TRUE(QTest::qWaitFor([connections] { return QGuiApplication::focusWindow() == connections; }, 10'000));
    QTest::keyClick(connections, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return topLevel("connections") == nullptr; }, 10'000));
}

// The program allows the first run except in the export without
// "--show-onboarding"; by default the window shows its content.
TEST_F(FirstRunWindow, TheFirstRunShowsOnlyWhereTheProgramAllowsIt)
{
    makeHost();
    EXPECT_FALSE(saved.defaults.onboardingDone());
    EXPECT_FALSE(host->showsOnboarding());
    QSignalSpy changed(host.get(), &MainWindowHost::showsOnboardingChanged);
    host->setOnboardingAllowed(true);
    EXPECT_TRUE(host->showsOnboarding());
    saved.defaults.setOnboardingDone(true);
    EXPECT_FALSE(host->showsOnboarding());
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
