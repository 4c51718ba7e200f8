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

MeetingStore::Options soundServerOptions(const QString &server, const QString &libraryFolder, const QUrl &speechBase)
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
    return options;
}

// Plays `file` into `sink` of the sound server to its end, while the events
// of the live session arrive on this thread.
void play(const QString &server, const QString &sink, const QString &file)
{
    Playback playback(server, sink, file);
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

// Records what is played into the sinks given, one file after the other with
// a pause between, through the record toggle of `store`, and waits until
// the stop has named the speakers. The recorded meeting's id.
QUuid recordPlayed(MeetingStore &store, const QString &server, const QList<QPair<QString, QString>> &played)
{
    NoEngines engines;
    AppRouter router;
    RecordingCoordinator coordinator(store, engines, router);

    QCoro::waitFor(coordinator.toggleAsync());
    EXPECT_TRUE(store.recording()) << store.error().value_or(QString()).toStdString();
    if (!store.recording())
        return {};
    EXPECT_EQ(store.error(), std::nullopt);
    const QUuid id = *store.recordingID();
    EXPECT_EQ(router.page(), AppRouter::Page::Meeting);
    EXPECT_EQ(store.meeting(id)->status, MeetingStatus::recordingLive);
    for (qsizetype i = 0; i < played.size(); ++i) {
        // A pause longer than the engine's, so that each file is an
        // utterance of its own.
        if (i > 0)
            pump([] { return false; }, std::chrono::milliseconds(1500));
        play(server, played[i].first, played[i].second);
        if (::testing::Test::HasFatalFailure())
            return {};
    }
    pump([] { return false; }, std::chrono::milliseconds(800));
    QCoro::waitFor(coordinator.toggleAsync());
    EXPECT_FALSE(store.recording());
    pump([&] { return !store.attributing(id); }, std::chrono::seconds(10));
    return id;
}

// Records `speech` played into the microphone's feed, through the record
// toggle with the real recorders, live-transcribed by the engine at
// `speechBase`, and reads back what the stop saved.
void recordThroughTheToggle(const QString &server, const QString &libraryFolder, const QUrl &speechBase,
                            const QString &speech, Recorded &recorded)
{
    MeetingStore store(soundServerOptions(server, libraryFolder, speechBase));
    const QUuid id = recordPlayed(store, server, {{QStringLiteral("micfeed"), speech}});
    ASSERT_FALSE(id.isNull());

    const QString folder = store.repository()->directory(id);
    recorded.meeting = MeetingRepository::decode(FileSystem::readFile(folder + QStringLiteral("/meeting.json")));
    recorded.mix = readWav(folder + QStringLiteral("/meeting.wav"));
    recorded.microphone = readWav(folder + QStringLiteral("/microphone.wav"));
    recorded.system = readWav(folder + QStringLiteral("/system.wav"));
}

// The labels of the turns in order, a label that repeats in the next turn
// once.
QStringList labelRuns(const Meeting &meeting)
{
    QStringList labels;
    for (const TranscriptTurn &turn : meeting.turns) {
        if (labels.isEmpty() || labels.last() != turn.speaker)
            labels.append(turn.speaker);
    }
    return labels;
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

// The project's own engine numbers no speakers: a sentence spoken into the
// microphone and another played into the call become turns of two labels,
// the microphone's named as the user, live and again after "Transcribe saved
// audio again"; a file of one track imported keeps one label.
TEST_F(RecordingEndToEnd, TheMicrophoneAndTheCallGetNumbersOfTheirOwn)
{
    kolvi::testing::EngineProcess engine;
    ASSERT_TRUE(engine.started()) << engine.errors().toStdString();
    const QString user = kolvi::testing::spokenSentence(0).wavFile;
    const QString call = kolvi::testing::spokenSentence(1).wavFile;
    MeetingStore store(soundServerOptions(server, temp.filePath(QStringLiteral("library")), engine.baseUrl()));

    const QUuid id = recordPlayed(store, server, {{QStringLiteral("micfeed"), user}, {QStringLiteral("spk"), call}});
    ASSERT_FALSE(id.isNull());
    const QString one = QStringLiteral("Speaker 1");
    const QStringList twoLabels{one, QStringLiteral("Speaker 2")};
    const std::optional<QMap<QString, QString>> userNamed = QMap<QString, QString>{{one, QStringLiteral("You")}};
    const Meeting live = *store.meeting(id);
    EXPECT_EQ(live.status, MeetingStatus::savedLive);
    EXPECT_EQ(labelRuns(live), twoLabels) << transcriptWords(live).join(u' ').toStdString();
    EXPECT_EQ(live.speakerNames, userNamed);

    QCoro::waitFor(store.retryTranscription(id));
    ASSERT_TRUE(pump([&] { return !store.attributing(id); }, std::chrono::seconds(10)));
    const Meeting again = *store.meeting(id);
    EXPECT_EQ(again.status, MeetingStatus::transcribed) << store.error().value_or(QString()).toStdString();
    EXPECT_EQ(labelRuns(again), twoLabels) << transcriptWords(again).join(u' ').toStdString();
    EXPECT_EQ(again.speakerNames, userNamed);
    EXPECT_EQ(MeetingRepository::decode(FileSystem::readFile(store.repository()->directory(id) + QStringLiteral("/meeting.json")))
                  .speakerNames,
              userNamed);

    // Both sentences in one track, with the same pause between them.
    const QString pause = temp.filePath(QStringLiteral("pause.wav"));
    const QString both = temp.filePath(QStringLiteral("Two sentences.wav"));
    ASSERT_EQ(runProgram(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                                 QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                                 QStringLiteral("16"), pause, QStringLiteral("trim"), QStringLiteral("0"),
                                                 QStringLiteral("1.5")}),
              0);
    ASSERT_EQ(runProgram(QStringLiteral("sox"), {user, pause, call, both}), 0);
    QCoro::waitFor(store.importAudio(both));
    const Meeting imported = *store.meeting(*store.selectedID());
    EXPECT_EQ(imported.status, MeetingStatus::transcribed) << store.error().value_or(QString()).toStdString();
    EXPECT_EQ(labelRuns(imported), QStringList{one}) << transcriptWords(imported).join(u' ').toStdString();
    EXPECT_GE(transcriptWords(imported).size(), 10);
    EXPECT_FALSE(imported.speakerNames);
}
