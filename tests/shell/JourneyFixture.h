#pragma once

// The application as the program builds it (Program), for journeys that a
// user makes through it: the shell, the real store on a library of the
// test's own, the real engine supervisor pointed at stand-in engines on free
// ports (the speech engine answered in this process, the notes server the
// fake engine program that the supervisor launches itself), the real
// recorders on a sound server of the test's own where sound is needed. Only
// the file chooser's answer, the quit prompt's, the calendar and how the
// application ends are the test's.

#include "AppRouter.h"
#include "AudioFixtures.h"
#include "EngineFixture.h"
#include "FakeFileChooser.h"
#include "MainWindowHost.h"
#include "Program.h"
#include "QuickClicks.h"
#include "ShellFixture.h"
#include "SpeechEngineStandIn.h"
#include "TestFiles.h"
#include "UserDefaults.h"
#include "audio/CaptureLevels.h"
#include "files/FileSystem.h"
#include "library/MeetingRepository.h"

#include <QDBusConnection>
#include <QDir>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace kolvi::testing {

using namespace std::chrono_literals;

class Journey : public ::testing::Test {
protected:
    struct Setup {
        // The supervisor may start engines (it starts its own notes server).
        bool engines = false;
        // A sound server of the test's own, for the recorders and the
        // access step.
        bool sound = false;
        // The first run, on its access step, instead of the main content.
        bool firstRun = false;
        // What the access step asks: the test's sound server when empty.
        std::shared_ptr<AudioAccess> access = {};
    };

    void SetUp() override
    {
        ASSERT_TRUE(speech.listen(fixture.speechPort));
        UserDefaults::shared().setOnboardingDone(true);
        UserDefaults::shared().setOnboardingStep(0);
        UserDefaults::shared().setCaptureMode(QString());
    }

    void TearDown() override
    {
        // The health probes of the window's last appearance end first: a
        // probe still waiting when the test ends would only end at its time
        // limit, after the process (a leaked coroutine at exit). After a
        // quit the program handles no more events, as its event loop has
        // ended.
        if (program && quits == 0)
            (void)QTest::qWaitFor([this] { return program->shell().previewApplied(); }, 30000);
        program.reset();
        // What the window's scene left for later (its textures) goes now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qputenv("VELLORA_NO_ENGINES", "1");
    }

    // Makes the application as main() does and shows its window.
    void launch(Setup setup)
    {
        if (setup.sound && !pulse) {
            pulse = std::make_unique<fixtures::PrivatePulseServer>();
            if (!pulse->isRunning())
                GTEST_SKIP() << "No sound server for the test: scripts/with-test-pulse could not start one.";
            // The recorders and the probes find it as they find the user's.
            qputenv("PULSE_SERVER", pulse->address().toUtf8());
        }
        if (setup.engines)
            qunsetenv("VELLORA_NO_ENGINES");
        if (setup.firstRun) {
            UserDefaults::shared().setOnboardingDone(false);
            UserDefaults::shared().setOnboardingStep(1);
        }

        Program::Options options;
        options.arguments = LaunchArguments({QStringLiteral("kolvi"), QStringLiteral("--storage-root"), root});
        options.engines = engineOptions();
        options.fileChooser = chooser;
        auto quitPrompt = std::make_unique<FakeQuitPrompt>();
        prompt = quitPrompt.get();
        options.quitPrompt = std::move(quitPrompt);
        options.audioAccess = setup.access;
        options.makeCalendar = [](bool) { return std::make_unique<FakeCalendar>(); };
        // No session bus: nothing of the test reaches the user's desktop.
        options.bus = QDBusConnection::connectToBus(QString(), QStringLiteral("journey-without-bus"));
        options.output.out = [this](const QString &line) { out.append(line); };
        options.output.err = [this](const QString &line) { err.append(line); };
        options.output.exitNow = [this](int status) { exits.append(status); };
        options.output.quit = [this] {
            ++quits;
            if (atQuit)
                atQuit();
        };
        options.quitSignals = false;
        options.tray = false;
        program = std::make_unique<Program>(std::move(options));
        program->start();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    }

    // The supervisor's options: the fake engine as the notes server of a
    // developer engine folder whose notes model is in place, this process's
    // stand-in on the speech port.
    EngineSupervisor::Options engineOptions()
    {
        EngineSupervisor::Options options = fixture.options(QString());
        const QString folder = fixture.makeDeveloperFolder();
        const QString server = folder + QStringLiteral("/.runtime/notes/runtime/llama-b11146");
        QDir().mkpath(server);
        testfiles::makeLink(fakeEngine(), server + QStringLiteral("/llama-server"));
        testfiles::writeFile(folder + QStringLiteral("/.runtime/notes/Qwen3.5-4B-Q4_K_M.gguf"), "model");
        options.layout = EngineLayout{folder, false};
        // Whose sockets listen on the ports, as the program asks: this
        // process's stand-in and the fake engine are the user's own.
        options.listeners = systemPortListeners();
        options.keyFile = fixture.temp.path() + QStringLiteral("/keys/notes-service.key");
        // A launch on a busy machine, under the sanitizers, takes its time.
        options.timings.startupLimit = 60s;
        return options;
    }

    MeetingStore &store() const { return program->shell().store(); }
    AppRouter &router() const { return program->shell().router(); }
    QQuickWindow *window() const { return program->window(); }

    // The first visible item of the window with this object name.
    QQuickItem *shown(const char *name) const
    {
        const QString wanted = QString::fromLatin1(name);
        return findItem(window()->contentItem(),
                        [&](QQuickItem *item) { return item->objectName() == wanted && item->isVisible(); });
    }
    bool waitShown(const char *name, std::chrono::milliseconds limit = 10s) const
    {
        return QTest::qWaitFor([&] { return shown(name) != nullptr; }, int(limit.count()));
    }
    // The first visible item whose class is `className` (or derives from
    // it) and whose text is `text`.
    QQuickItem *shownText(const char *className, const QString &text) const
    {
        return findItem(window()->contentItem(), [&](QQuickItem *item) {
            return item->isVisible() && item->inherits(className) && item->property("text").toString() == text;
        });
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::keyClick(window(), key, modifiers);
    }
    void click(const QQuickItem *item) const { clickItem(window(), item); }

    // The item of the window's menus with this text (none when no menu has
    // one), as the menu would show it.
    QQuickItem *menuItem(const QString &text) const
    {
        const QList<QQuickItem *> items = window()->findChildren<QQuickItem *>();
        for (QQuickItem *item : items)
            if (item->inherits("QQuickMenuItem") && item->property("text").toString() == text)
                return item;
        return nullptr;
    }
    // Chooses the menu item, as a click on it does.
    static void choose(QQuickItem *item) { QMetaObject::invokeMethod(item, "triggered"); }

    // The user speaks into the microphone of the test's sound server (a
    // tone played into the sink that feeds it), until the test ends.
    void speak()
    {
        const QString voice = fixture.temp.path() + QStringLiteral("/voice.wav");
        ASSERT_TRUE(fixtures::soxSynth(voice, {QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1")},
                                       {QStringLiteral("60"), QStringLiteral("sine"), QStringLiteral("300")}));
        voicePlayback = std::make_unique<fixtures::Playback>(pulse->address(), QStringLiteral("micfeed"), voice);
    }

    // File ▸ New Recording (Ctrl+N), while the user speaks, until the
    // microphone's meter moves and the live transcript's first final
    // result is saved; `id` is the recorded meeting's.
    void recordFirstTurn(QUuid &id)
    {
        speak();
        if (HasFatalFailure())
            return;
        key(Qt::Key_N, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return store().recording(); }, 30'000))
            << store().error().value_or(QString()).toStdString();
        id = *store().recordingID();
        ASSERT_TRUE(QTest::qWaitFor([&] { return store().levels().microphone() > 0.01f; }, 30'000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return store().meeting(id)->turns.size() == 1; }, 30'000));
    }

    // The meeting's record as it is on disk now.
    Meeting onDisk(const QUuid &id) const
    {
        return MeetingRepository::decode(
            FileSystem::readFile(MeetingRepository(root).directory(id) + QStringLiteral("/meeting.json")));
    }

    EngineFixture fixture;
    QString root = fixture.temp.path() + QStringLiteral("/library");
    standin::SpeechEngineStandIn speech;
    std::shared_ptr<FakeFileChooser> chooser = std::make_shared<FakeFileChooser>();
    FakeQuitPrompt *prompt = nullptr;
    std::unique_ptr<fixtures::PrivatePulseServer> pulse;
    std::unique_ptr<fixtures::Playback> voicePlayback;
    QStringList out, err;
    QList<int> exits;
    int quits = 0;
    // Run when the application ends (it would end right then).
    std::function<void()> atQuit;
    std::unique_ptr<Program> program;
};

// The texts of transcript turns, in order.
inline QStringList texts(const QList<TranscriptTurn> &turns)
{
    QStringList list;
    for (const TranscriptTurn &turn : turns)
        list.append(turn.text());
    return list;
}

} // namespace kolvi::testing
