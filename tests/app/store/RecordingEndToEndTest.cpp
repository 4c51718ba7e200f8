// One recording through the record toggle with the real recorders on the
// private sound server of scripts/test: a spoken sentence is played into the
// microphone's feed while the toggle records, and the stop leaves a meeting
// on disk with its three tracks and its live transcript.
//
// The live session talks to the speech engine stand-in, which answers with a
// scripted final result once audio has come in, and to the project's own
// speech engine, whose transcript must hold the words that were spoken.

#include "AudioFixtures.h"
#include "EngineProcess.h"
#include "SpeechEngineStandIn.h"
#include "StoreFixture.h"

#include "AppRouter.h"
#include "PulseAudioCapture.h"
#include "audio/AudioRecorder.h"
#include "audio/SystemAudioRecorder.h"
#include "records/MeetingStatus.h"
#include "store/RecordingCoordinator.h"

#include <QCoreApplication>
#include <QRegularExpression>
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

// What one recording through the toggle left on disk.
struct Recorded {
    Meeting meeting;
    WavRecording mix, microphone, system;
};

// Records `speech` played into the microphone's feed, through the record
// toggle with the real recorders, live-transcribed by the engine at
// `speechBase`, and reads back what the stop saved.
void recordThroughTheToggle(const QString &server, const QString &libraryFolder, const QUrl &speechBase,
                            const QString &speech, Recorded &recorded)
{
    MeetingStore::Options options;
    options.storageRoot = libraryFolder;
    options.speechBaseURL = speechBase;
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
    recorded.meeting = MeetingRepository::decode(FileSystem::readFile(folder + QStringLiteral("/meeting.json")));
    recorded.mix = readWav(folder + QStringLiteral("/meeting.wav"));
    recorded.microphone = readWav(folder + QStringLiteral("/microphone.wav"));
    recorded.system = readWav(folder + QStringLiteral("/system.wav"));
}

QStringList transcriptWords(const Meeting &meeting)
{
    QStringList words;
    for (const TranscriptTurn &turn : meeting.turns)
        words.append(turn.text().split(u' ', Qt::SkipEmptyParts));
    return words;
}

// Three equally long 16 kHz tracks, the sentence on the microphone's alone.
void expectTheTracksOfASpokenSentence(const Recorded &recorded)
{
    ASSERT_TRUE(recorded.mix.valid && recorded.microphone.valid && recorded.system.valid);
    EXPECT_EQ(recorded.mix.samples.size(), recorded.microphone.samples.size());
    EXPECT_EQ(recorded.mix.samples.size(), recorded.system.samples.size());
    EXPECT_EQ(recorded.mix.sampleRate, 16000u);
    EXPECT_GT(recorded.mix.seconds(), 2.0);
    EXPECT_GT(loudSamples(recorded.microphone.samples, 1000), 1600);
    EXPECT_LT(loudSamples(recorded.system.samples, 1000), 160);
}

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

    Recorded recorded;
    recordThroughTheToggle(server, temp.filePath(QStringLiteral("library")), engine.baseUrl(), speech, recorded);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(recorded.meeting.status, MeetingStatus::savedLive);
    EXPECT_EQ(recorded.meeting.audioFilename, QStringLiteral("meeting.wav"));
    const QStringList words = transcriptWords(recorded.meeting);
    EXPECT_GE(words.size(), 6) << words.join(u' ').toStdString();
    expectTheTracksOfASpokenSentence(recorded);
    EXPECT_GT(engine.audioBytes(), 0);
}

// The same road with the project's own speech engine: what the user says is
// what the saved live transcript holds.
TEST_F(RecordingEndToEnd, TheOwnSpeechEngineTranscribesWhatWasSaid)
{
    kolvi::testing::EngineProcess engine;
    ASSERT_TRUE(engine.started()) << engine.errors().toStdString();
    const kolvi::testing::SpokenSentence &spoken = kolvi::testing::spokenSentence(0);

    Recorded recorded;
    recordThroughTheToggle(server, temp.filePath(QStringLiteral("library")), engine.baseUrl(), spoken.wavFile,
                           recorded);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(recorded.meeting.status, MeetingStatus::savedLive);
    QStringList heard;
    for (const QString &word : transcriptWords(recorded.meeting))
        heard.append(word.toLower().remove(QRegularExpression(QStringLiteral("[^a-z]"))));
    EXPECT_GE(kolvi::testing::shareMatched(spoken.words, heard), 0.8) << heard.join(u' ').toStdString();
    expectTheTracksOfASpokenSentence(recorded);
    EXPECT_TRUE(engine.running());
}
