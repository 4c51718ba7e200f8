#pragma once

#include "SpeechEngineStandIn.h"
#include "StoreFixture.h"
#include "audio/CaptureRecorder.h"
#include "EventLoopWait.h"
#include "base/Failure.h"
#include "calendar/PendingReminders.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTcpServer>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace kolvi::testing {

// A recorder that a test drives: it writes empty files where a recorder
// writes them, fails where it is told to, and hands out PCM and failures
// from a thread of its own, as a real recorder does.
class FakeRecorder final : public CaptureRecorder {
public:
    std::optional<QString> startError;
    std::optional<QString> stopError;
    // Reports this failure through onError during start(), before it returns.
    std::optional<QString> failWhileStarting;
    // The extra files a meeting recorder writes beside the mix.
    QStringList besideFiles;

    void start(const QString &url, PcmHandler onPCM, ErrorHandler onError, LevelsHandler onLevels) override
    {
        std::lock_guard lock(m_mutex);
        path = url;
        ++starts;
        const QString folder = url.section(u'/', 0, -2);
        testfiles::writeFile(url, QByteArray());
        for (const QString &name : besideFiles)
            testfiles::writeFile(folder + u'/' + name, QByteArray());
        m_onPCM = std::move(onPCM);
        m_onError = std::move(onError);
        m_onLevels = std::move(onLevels);
        if (failWhileStarting)
            std::thread([handler = m_onError, text = *failWhileStarting] { handler(Failure(text)); }).join();
        if (startError)
            throw Failure(*startError);
    }

    void stop() override
    {
        std::lock_guard lock(m_mutex);
        ++stops;
        if (stopError)
            throw Failure(*stopError);
    }

    // Hands PCM to the handler from another thread.
    void emitPCM(const QByteArray &pcm)
    {
        PcmHandler handler;
        {
            std::lock_guard lock(m_mutex);
            handler = m_onPCM;
        }
        std::thread([handler, pcm] { handler(pcm); }).join();
    }

    // Reports the levels of consecutive blocks from another thread, as the
    // meeting recorder does once per block it writes.
    void emitLevels(const QList<std::pair<float, std::optional<float>>> &blocks)
    {
        LevelsHandler handler;
        {
            std::lock_guard lock(m_mutex);
            handler = m_onLevels;
        }
        std::thread([handler, blocks] {
            for (const auto &[microphone, call] : blocks)
                handler(microphone, call);
        }).join();
    }

    // Reports a late failure from another thread.
    void fail(const QString &text)
    {
        ErrorHandler handler;
        {
            std::lock_guard lock(m_mutex);
            handler = m_onError;
        }
        std::thread([handler, text] { handler(Failure(text)); }).join();
    }

    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    QString path;

private:
    std::mutex m_mutex;
    PcmHandler m_onPCM;
    ErrorHandler m_onError;
    LevelsHandler m_onLevels;
};

class FakeReminders final : public PendingReminders {
public:
    QStringList removed;
    void remove(const QString &identifier) override { removed.append(identifier); }
};

// A store whose recorders are fakes and whose speech engine is the stand-in
// (or nothing, when the engine is "down").
class RecordingFixture : public StoreFixture {
protected:
    standin::SpeechEngineStandIn engine;
    std::shared_ptr<FakeRecorder> microphone = std::make_shared<FakeRecorder>();
    std::shared_ptr<FakeRecorder> meetingRecorder = std::make_shared<FakeRecorder>();
    std::shared_ptr<FakeReminders> reminders = std::make_shared<FakeReminders>();
    bool engineUp = true;
    bool meetingAudio = false;
    // Recorders a test brings in place of the fakes above, and the deadline
    // of their starts and stops.
    std::shared_ptr<CaptureRecorder> microphoneInstead;
    std::shared_ptr<CaptureRecorder> meetingInstead;
    std::chrono::milliseconds recorderDeadline{std::chrono::seconds(5)};

    void SetUp() override
    {
        ASSERT_TRUE(engine.listen());
        meetingRecorder->besideFiles = {QStringLiteral("microphone.wav"), QStringLiteral("system.wav")};
    }

    // The store's reminders are the fake unless a test brings its own.
    std::unique_ptr<MeetingStore> openRecording(std::shared_ptr<PendingReminders> pending = {})
    {
        MeetingStore::Options options;
        options.storageRoot = root();
        options.now = [this] { return now; };
        options.speechBaseURL = engineUp ? engine.baseUrl() : deadAddress();
        options.meetingAudioAvailable = meetingAudio;
        options.recorders.microphone = [this] {
            return microphoneInstead ? microphoneInstead : std::shared_ptr<CaptureRecorder>(microphone);
        };
        options.recorders.meeting = [this] {
            return meetingInstead ? meetingInstead : std::shared_ptr<CaptureRecorder>(meetingRecorder);
        };
        options.reminders = pending ? std::move(pending) : reminders;
        options.recorderDeadline = recorderDeadline;
        return std::make_unique<MeetingStore>(std::move(options));
    }

    static void run(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

    static const Meeting &recorded(const MeetingStore &store)
    {
        return *store.meeting(*store.selectedID());
    }
};

} // namespace kolvi::testing
