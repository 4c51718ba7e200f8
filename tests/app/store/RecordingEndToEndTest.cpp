// One recording through the record toggle with the real recorders on the
// private sound server of scripts/test: a spoken sentence is played into the
// microphone's feed while the toggle records, and the stop leaves a meeting
// on disk with its three tracks and its live transcript.
//
// The live session talks to the speech engine stand-in, which answers with a
// scripted final result once audio has come in; the words it sends are what
// the transcript must hold.

#include "AudioFixtures.h"
#include "SpeechEngineStandIn.h"
#include "StoreFixture.h"

#include "AppRouter.h"
#include "PulseAudioCapture.h"
#include "audio/AudioRecorder.h"
#include "audio/SystemAudioRecorder.h"
#include "records/MeetingStatus.h"
#include "store/RecordingCoordinator.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kolvi;
using namespace kolvi::fixtures;
using Action = kolvi::standin::SpeechEngineStandIn::Action;

namespace {

class NoEngines final : public RecordingEngines {
public:
    QCoro::Task<std::optional<QString>> prepareForRecording() override { co_return std::nullopt; }
    void recordingEnded() override {}
};

bool pump(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

class RecordingEndToEnd : public SoundServerTest {
protected:
    QTemporaryDir temp;
};

} // namespace

TEST_F(RecordingEndToEnd, TheToggleRecordsASpokenSentence)
{
    const QString sentence = QStringLiteral("Please send the budget report by Friday afternoon.");
    const QString speech = temp.filePath(QStringLiteral("speech.wav"));
    ASSERT_EQ(runProgram(QStringLiteral("flite"), {QStringLiteral("-t"), sentence, QStringLiteral("-o"), speech}), 0);

    standin::SpeechEngineStandIn engine;
    ASSERT_TRUE(engine.listen());
    standin::SpeechEngineStandIn::Script script;
    script.afterAudioBlock[5] = {Action::text(
        R"({"type":"conversation.item.input_audio_transcription.completed","transcript":"Please send the budget report by Friday afternoon.","words":[)"
        R"({"word":"Please","start":0.2,"end":0.5,"speaker":0},{"word":" send","start":0.5,"end":0.8,"speaker":0},)"
        R"({"word":" the budget report","start":0.8,"end":1.6,"speaker":0},)"
        R"({"word":" by Friday afternoon.","start":1.6,"end":2.6,"speaker":0}]})")};
    engine.setScript(script);
    engine.setKeepAudio(false);

    MeetingStore::Options options;
    options.storageRoot = temp.filePath(QStringLiteral("library"));
    options.speechBaseURL = engine.baseUrl();
    options.meetingAudioAvailable = true;
    const QString address = server;
    options.recorders.microphone = [address] {
        return std::shared_ptr<CaptureRecorder>(
            std::make_shared<AudioRecorder>(std::make_unique<PulseAudioCapture>(address)));
    };
    options.recorders.meeting = [address] {
        return std::shared_ptr<CaptureRecorder>(
            std::make_shared<SystemAudioRecorder>(std::make_unique<PulseAudioCapture>(address)));
    };
    MeetingStore store(std::move(options));
    NoEngines engines;
    AppRouter router;
    RecordingCoordinator coordinator(store, engines, router);

    QCoro::waitFor(coordinator.toggleAsync());
    ASSERT_TRUE(store.recording()) << store.error().value_or(QString()).toStdString();
    ASSERT_EQ(store.error(), std::nullopt);
    const QUuid id = *store.recordingID();
    EXPECT_EQ(router.page(), AppRouter::Page::Meeting);
    EXPECT_EQ(store.meeting(id)->status, MeetingStatus::recordingLive);

    {
        // The events of the live session arrive on this thread meanwhile.
        Playback playback(server, QStringLiteral("micfeed"), speech);
        std::atomic<bool> done{false};
        bool played = false;
        std::thread waiter([&] {
            played = playback.finish();
            done = true;
        });
        pump([&] { return done.load(); }, std::chrono::seconds(30));
        waiter.join();
        ASSERT_TRUE(played);
    }
    pump([] { return false; }, std::chrono::milliseconds(800));
    QCoro::waitFor(coordinator.toggleAsync());
    ASSERT_FALSE(store.recording());
    pump([&] { return !store.attributing(id); }, std::chrono::seconds(10));

    const QString folder = store.repository()->directory(id);
    const Meeting onDisk = MeetingRepository::decode(FileSystem::readFile(folder + QStringLiteral("/meeting.json")));
    EXPECT_EQ(onDisk.status, MeetingStatus::savedLive);
    EXPECT_EQ(onDisk.audioFilename, QStringLiteral("meeting.wav"));
    QStringList words;
    for (const TranscriptTurn &turn : onDisk.turns)
        words.append(turn.text().split(u' ', Qt::SkipEmptyParts));
    EXPECT_GE(words.size(), 6) << words.join(u' ').toStdString();

    const WavRecording mix = readWav(folder + QStringLiteral("/meeting.wav"));
    const WavRecording microphone = readWav(folder + QStringLiteral("/microphone.wav"));
    const WavRecording system = readWav(folder + QStringLiteral("/system.wav"));
    ASSERT_TRUE(mix.valid && microphone.valid && system.valid);
    EXPECT_EQ(mix.samples.size(), microphone.samples.size());
    EXPECT_EQ(mix.samples.size(), system.samples.size());
    EXPECT_EQ(mix.sampleRate, 16000u);
    EXPECT_GT(mix.seconds(), 2.0);
    // The sentence reached the microphone's track, not the call's.
    EXPECT_GT(loudSamples(microphone.samples, 1000), 1600);
    EXPECT_LT(loudSamples(system.samples, 1000), 160);
    EXPECT_GT(engine.audioBytes(), 0);
}
