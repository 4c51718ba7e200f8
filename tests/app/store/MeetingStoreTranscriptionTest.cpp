/*
 * Runs a MeetingStore against a scripted speech engine to check what becomes of a meeting when its
 * saved audio is transcribed again, when an audio file is imported and when speaker labels are
 * given names. A test first puts the record and its tracks, or the source file, on disk, then
 * opens the store, runs one of its tasks to the end and looks at the resulting meeting, in many
 * tests also at the record read back from disk. Naming speakers can go on after the task that
 * began it, so tests of names first wait until the store is no longer attributing that meeting.
 */
#include "AudioFixtures.h"
#include "RecordingFixture.h"
#include "TestFiles.h"
#include "WavFixtures.h"

#include "library/MeetingHistory.h"
#include "records/MeetingStatus.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

using namespace kolvi;
using namespace kolvi::testing;
using kolvi::standin::HttpResponse;

namespace {

// A 16 kHz mono WAV file that is loud (a tone) inside the spans given and
// silent elsewhere.
void writeTrack(const QString &path, double seconds, const QList<QPair<double, double>> &loud)
{
    // The samples start at zero, which is the silence outside the loud spans. Two seconds make
    // 32000 samples.
    std::vector<qint16> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 16000;
        for (const auto &[from, to] : loud) {
            // The end of a span is left out, so spans that touch do not share a sample: {0, 1}
            // fills samples 0 to 15999, and sample 16000 belongs to a span that starts at 1.
            if (t >= from && t < to)
                samples[i] = qint16(8000 * std::sin(2 * M_PI * 440 * t));
        }
    }
    // The header takes the length of the data in bytes, two for each 16-bit sample: 11 seconds are
    // 176000 samples and 352000 bytes.
    testfiles::writeFile(path, fixtures::wavHeader(quint32(samples.size() * 2)) + fixtures::pcmBytes(samples));
}

// Each call makes a new id, so a test that wants to address a turn later has to take the id from
// the meeting it put the turn in.
TranscriptTurn turn(double start, double end, const char *speaker)
{
    return TranscriptTurn(QUuid::createUuid(), start, end, QString::fromUtf8(speaker), QStringLiteral("words"));
}

class MeetingStoreTranscription : public RecordingFixture {
protected:
    // Counts the files in the meeting's history folder. A folder that does not exist lists as
    // empty, so a meeting whose transcript was never replaced gives 0.
    int versions(const QUuid &id) const
    {
        return int(QDir(repository().directory(id) + QStringLiteral("/history"))
                       .entryList(QDir::Files | QDir::NoDotAndDotDot)
                       .size());
    }

    // A meeting with two turns and its saved audio.
    Meeting withAudio(const QString &file = QStringLiteral("microphone.wav"))
    {
        Meeting m(QStringLiteral("Retro"));
        m.audioFilename = file;
        m.turns = {turn(0, 1, "Speaker 1"), turn(1, 2, "Speaker 2")};
        // Only the first of the two labels has a name, and a test can tell from it whether a retry
        // kept or dropped the names.
        m.speakerNames = QMap<QString, QString>{{QStringLiteral("Speaker 1"), QStringLiteral("Ann")}};
        m.status = MeetingStatus::savedRetryTranscription;
        repository().save(m);
        // Silence is enough here: the words come from the scripted answer, not from the sound. The
        // two seconds cover both turns.
        writeTrack(repository().directory(m.id) + u'/' + file, 2, {});
        return m;
    }
};

} // namespace

TEST_F(MeetingStoreTranscription, RetryAppliesTheAnswer)
{
    struct Case {
        const char *name;
        QByteArray answer;
        QStringList texts;
        QStringList speakers;
    };
    // The engine's speaker numbers go into the labels as they are, so 0 becomes "Speaker 0". Text
    // without words gives one turn labelled "Unassigned", and an empty text gives no turns but
    // still counts as a finished transcription.
    for (const Case &c : {
             Case{"words", R"({"text":"hi there","words":[{"word":"hi","start":0.1,"end":0.3,"speaker":0},)"
                           R"({"word":" there","start":5.0,"end":5.4,"speaker":1}]})",
                  {QStringLiteral("hi"), QStringLiteral(" there")},
                  {QStringLiteral("Speaker 0"), QStringLiteral("Speaker 1")}},
             Case{"text only", R"({"text":"hello"})", {QStringLiteral("hello")}, {QStringLiteral("Unassigned")}},
             Case{"nothing", R"({"text":""})", {}, {}},
         }) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty library, or the meetings of the case before would still be
        // there. This has to come before withAudio(), which saves into the same root.
        QDir(root()).removeRecursively();
        engine.setBatchAnswer(HttpResponse::json(c.answer));
        const Meeting before = withAudio();
        auto store = openRecording();
        run(store->retryTranscription(before.id));
        const Meeting &m = *store->meeting(before.id);
        QStringList texts, speakers;
        for (const TranscriptTurn &t : m.turns) {
            texts.append(t.originalText);
            speakers.append(t.speaker);
        }
        EXPECT_EQ(speakers, c.speakers);
        EXPECT_EQ(m.status, MeetingStatus::transcribed);
        // The old names belong to the old labels. In the first case "Speaker 1" turns up again in
        // the answer, yet it must not inherit "Ann" from the transcript it replaced.
        EXPECT_FALSE(m.speakerNames);
        EXPECT_EQ(onDisk(m.id).turns, m.turns);
        // The replaced transcript is put away as one version, also when the new one is empty.
        EXPECT_EQ(versions(m.id), 1);
        EXPECT_FALSE(store->busy());
        EXPECT_EQ(store->error(), std::nullopt);
        // The emptiness test comes first because first() must not be called on an empty list.
        // Plain text carries no times, so its single turn runs from 0 to 0.
        if (!c.texts.isEmpty() && c.speakers.first() == QStringLiteral("Unassigned")) {
            EXPECT_EQ(m.turns.first().start, 0);
            EXPECT_EQ(m.turns.first().end, 0);
            EXPECT_EQ(m.turns.first().originalText, QStringLiteral("hello"));
        }
    }
}

// An engine that gives no speaker numbers: the words fall into utterances
// at the pauses, each is numbered from the saved track that carries it, and
// the microphone's number is named as the user. Without the numbers, all
// words shared one label, three of its four turns were the microphone's, and
// the naming gave the user the call's words too.
TEST_F(MeetingStoreTranscription, RetranscribedWordsAreNumberedFromTheTracks)
{
    // The gap between "one" and "two" is 0.1 seconds and keeps them in one utterance. The gaps
    // before "three", "four" and "five" are 2.2 seconds each and split there, so five words make
    // four turns.
    engine.setBatchAnswer(HttpResponse::json(
        R"({"text":"one two three four five","words":[{"word":"one","start":0.1,"end":0.5},)"
        R"({"word":"two","start":0.6,"end":0.9},{"word":"three","start":3.1,"end":3.9},)"
        R"({"word":"four","start":6.1,"end":6.9},{"word":"five","start":9.1,"end":9.9}]})"));
    // The microphone is loud during the first, second and fourth utterance. "four", at 6.1 to 6.9,
    // falls outside these spans and is left to the call's track.
    const QList<QPair<double, double>> user{{0, 1}, {3, 4}, {9, 10}};
    const QString one = QStringLiteral("Speaker 1");
    const QString two = QStringLiteral("Speaker 2");
    // Silent writes a system track without sound, while NotRecorded writes no such file. Both must
    // end the same way: one label for all turns and no name, as there is no second voice to tell
    // the user from.
    enum class Call { Speaks, Silent, NotRecorded };
    struct Case {
        const char *name;
        Call call;
        QStringList speakers;
        std::optional<QMap<QString, QString>> names;
    };
    for (const Case &c : {
             Case{"the call speaks once", Call::Speaks, {one, one, two, one},
                  QMap<QString, QString>{{one, QStringLiteral("You")}}},
             Case{"a silent call track", Call::Silent, {one, one, one, one}, std::nullopt},
             Case{"the microphone alone", Call::NotRecorded, {one, one, one, one}, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        QDir(root()).removeRecursively();
        // With the microphone alone, the meeting's audio file and the microphone's track are the
        // same file, and the 11 second track written below takes the place of the two silent
        // seconds.
        const Meeting before = withAudio(c.call == Call::NotRecorded ? QStringLiteral("microphone.wav")
                                                                     : QStringLiteral("meeting.wav"));
        const QString folder = repository().directory(before.id);
        writeTrack(folder + QStringLiteral("/microphone.wav"), 11, user);
        if (c.call != Call::NotRecorded)
            writeTrack(folder + QStringLiteral("/system.wav"), 11,
                       c.call == Call::Speaks ? QList<QPair<double, double>>{{6, 7}} : QList<QPair<double, double>>{});
        auto store = openRecording();
        run(store->retryTranscription(before.id));
        // The retry's task can be over while the tracks are still being measured. Labels and names
        // are only final once this turns false.
        ASSERT_TRUE(settle([&] { return !store->attributing(before.id); }));
        const Meeting &m = *store->meeting(before.id);
        QStringList speakers;
        for (const TranscriptTurn &t : m.turns)
            speakers.append(t.speaker);
        EXPECT_EQ(speakers, c.speakers);
        EXPECT_EQ(m.speakerNames, c.names);
        EXPECT_EQ(onDisk(m.id).speakerNames, c.names);
        for (const TranscriptTurn &t : m.turns) {
            // "four" is the one word spoken in the call. In the cases without names this also
            // shows that the label does not turn into "You" by itself.
            if (t.originalText.contains(QStringLiteral("four"))) {
                EXPECT_NE(m.speakerName(t.speaker), QStringLiteral("You")) << "the call's words";
            }
        }
    }
}

TEST_F(MeetingStoreTranscription, RetryThatFailsKeepsTheTranscript)
{
    // The server error must leave turns and names as they were and change only the status and the
    // error text.
    engine.setBatchAnswer(HttpResponse::json(R"({"error":"engine busy"})", 500));
    const Meeting before = withAudio();
    auto store = openRecording();
    run(store->retryTranscription(before.id));
    const Meeting &m = *store->meeting(before.id);
    EXPECT_EQ(m.turns, before.turns);
    EXPECT_EQ(m.speakerNames, before.speakerNames);
    EXPECT_EQ(m.status, MeetingStatus::transcriptionNeedsAttention);
    ASSERT_TRUE(store->error());
    // Only the fixed beginning is compared, so the test does not depend on how the failure itself
    // is worded after it.
    EXPECT_TRUE(store->error()->startsWith(
        QStringLiteral("Saved audio and the previous transcript are retained: Transcription failed: ")));
    EXPECT_FALSE(store->busy());
}

TEST_F(MeetingStoreTranscription, RetryIsRefusedSilently)
{
    const Meeting before = withAudio();
    Meeting noAudio(QStringLiteral("Gone"));
    // The record names an audio file that is not written, so this meeting has nothing to
    // transcribe.
    noAudio.audioFilename = QStringLiteral("microphone.wav");
    repository().save(noAudio);
    auto store = openRecording();
    // 0 is a busy store, 1 a running recording and 2 a meeting whose audio is missing. Both flags
    // are set anew in each pass, so in pass 2 they are off and the missing file is the only reason
    // left to refuse.
    for (const int c : {0, 1, 2}) {
        SCOPED_TRACE(c);
        store->setBusy(c == 0);
        store->setRecording(c == 1);
        run(store->retryTranscription(c == 2 ? noAudio.id : before.id));
        EXPECT_EQ(store->meeting(before.id)->status, before.status);
        EXPECT_EQ(store->error(), std::nullopt);
        EXPECT_EQ(versions(before.id), 0);
    }
    store->setRecording(false);
    // Checked once after the loop, this covers all three passes: a refusal happens before anything
    // is sent.
    EXPECT_TRUE(engine.requests().isEmpty());
}

TEST_F(MeetingStoreTranscription, EditsMadeDuringTheRetryAreKeptInTheHistory)
{
    engine.setBatchAnswer(HttpResponse::json(R"({"text":"new words"})"));
    const Meeting before = withAudio();
    auto store = openRecording();
    // A QCoro task starts when it is called and runs until it first has to wait. The edit below
    // therefore lands between the request and its answer.
    QCoro::Task<> retry = store->retryTranscription(before.id);
    // The engine has not answered yet.
    store->editTurn(before.turns.first().id, QStringLiteral("my correction"), before.id);
    run(std::move(retry));
    EXPECT_EQ(store->meeting(before.id)->turns.first().originalText, QStringLiteral("new words"));
    // The edit and the retry each replace a transcript, which makes two versions. The retry has to
    // put away the turns as they are when the answer arrives; a copy taken at its start would lack
    // the correction.
    ASSERT_EQ(versions(before.id), 2);
    bool found = false;
    // The test does not rely on file names or their order, so it searches every version for the
    // corrected text.
    for (const QString &name : QDir(repository().directory(before.id) + QStringLiteral("/history")).entryList(QDir::Files)) {
        const QByteArray text = FileSystem::readFile(repository().directory(before.id) + QStringLiteral("/history/") + name);
        found = found || text.contains("my correction");
    }
    EXPECT_TRUE(found);
}

TEST_F(MeetingStoreTranscription, ImportConvertsAndTranscribes)
{
    engine.setBatchAnswer(HttpResponse::json(R"({"text":"hello"})"));
    struct Case {
        const char *file;
        QStringList format;
    };
    // The two sources differ in container, rate and channel count, and both must come out as 16
    // kHz mono.
    for (const Case &c : {Case{"Team sync.wav", {QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("2")}},
                          Case{"Weekly.review.flac", {QStringLiteral("-r"), QStringLiteral("22050"), QStringLiteral("-c"), QStringLiteral("1")}}}) {
        SCOPED_TRACE(c.file);
        const QString source = temp.filePath(QString::fromUtf8(c.file));
        ASSERT_TRUE(fixtures::soxSynth(source, c.format,
                                       {QStringLiteral("1.5"), QStringLiteral("sine"), QStringLiteral("440")}));
        auto store = openRecording();
        run(store->importAudio(source));
        EXPECT_FALSE(store->busy());
        EXPECT_EQ(store->error(), std::nullopt);
        const Meeting &m = recorded(*store);
        // completeBaseName() cuts only the last suffix, so "Weekly.review.flac" gives the title
        // "Weekly.review".
        EXPECT_EQ(m.title, QFileInfo(source).completeBaseName());
        EXPECT_EQ(m.audioFilename, QStringLiteral("imported.wav"));
        EXPECT_EQ(m.status, MeetingStatus::transcribed);
        ASSERT_EQ(m.turns.size(), 1);
        EXPECT_EQ(m.turns.first().originalText, QStringLiteral("hello"));
        const fixtures::WavRecording wav = fixtures::readWav(repository().directory(m.id) + QStringLiteral("/imported.wav"));
        EXPECT_TRUE(wav.valid);
        EXPECT_EQ(wav.sampleRate, 16000u);
        EXPECT_EQ(wav.channels, 1);
        // Resampling may add or drop a few samples, so the length is compared with a tolerance.
        EXPECT_NEAR(wav.seconds(), 1.5, 0.05);
        EXPECT_EQ(onDisk(m.id).turns, m.turns);
        EXPECT_EQ(onDisk(m.id).status, m.status);
    }
}

// One track tells no one apart: an imported file's words share one label,
// and nobody is named.
TEST_F(MeetingStoreTranscription, AnImportedFileKeepsOneLabel)
{
    // The 3.5 seconds between the words split them into two turns, which shows that a pause alone
    // does not bring a second label.
    engine.setBatchAnswer(HttpResponse::json(
        R"({"text":"hello again","words":[{"word":"hello","start":0.1,"end":0.5},)"
        R"({"word":"again","start":4.0,"end":4.5}]})"));
    const QString source = temp.filePath(QStringLiteral("Interview.wav"));
    ASSERT_TRUE(fixtures::soxSynth(source, {QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"), QStringLiteral("1")},
                                   {QStringLiteral("5"), QStringLiteral("sine"), QStringLiteral("440")}));
    auto store = openRecording();
    run(store->importAudio(source));
    const Meeting &m = recorded(*store);
    EXPECT_EQ(m.status, MeetingStatus::transcribed);
    ASSERT_EQ(m.turns.size(), 2);
    EXPECT_EQ(m.turns[0].speaker, QStringLiteral("Speaker 1"));
    EXPECT_EQ(m.turns[1].speaker, QStringLiteral("Speaker 1"));
    EXPECT_FALSE(m.speakerNames);
}

TEST_F(MeetingStoreTranscription, AnUndecodableImportNeedsAttention)
{
    const QString source = temp.filePath(QStringLiteral("Notes.m4a"));
    // These bytes are not audio that can be decoded, so the import stops at the conversion and the
    // engine is not asked.
    testfiles::writeFile(source, QByteArray(4096, '\x5a'));
    auto store = openRecording();
    run(store->importAudio(source));
    const Meeting &m = recorded(*store);
    EXPECT_EQ(m.title, QStringLiteral("Notes"));
    EXPECT_EQ(m.status, MeetingStatus::importNeedsAttention);
    // The meeting stays in the list with its title, but it must not name an audio file that was
    // never made.
    EXPECT_FALSE(m.audioFilename);
    EXPECT_EQ(store->error(),
              QStringLiteral("Audio could not be converted to 16 kHz PCM. The original file was not changed."));
    EXPECT_FALSE(store->busy());
    EXPECT_TRUE(engine.requests().isEmpty());
}

TEST_F(MeetingStoreTranscription, ImportIsRefusedWhileRecording)
{
    const QString source = temp.filePath(QStringLiteral("Call.wav"));
    // The file exists, though empty, so the refusal cannot come from a missing source.
    testfiles::writeFile(source, QByteArray());
    auto store = openRecording();
    store->setRecording(true);
    run(store->importAudio(source));
    // Unlike a failed conversion, a refused import leaves no meeting behind.
    EXPECT_TRUE(store->meetings().isEmpty());
    store->setRecording(false);
}

TEST_F(MeetingStoreTranscription, SpeakerNamingAppliedOrSkipped)
{
    // Speaker 1 is loud in the microphone, Speaker 2 in the call.
    const QList<TranscriptTurn> turns = {turn(0, 1, "Speaker 1"), turn(1, 2, "Speaker 2"), turn(2, 3, "Speaker 1"),
                                         turn(3, 4, "Speaker 2"), turn(4, 5, "Speaker 1"), turn(5, 6, "Speaker 2")};
    enum class Files { Both, MicrophoneOnly };
    struct Case {
        const char *name;
        Files files;
        bool replaceTurns;
        std::optional<QMap<QString, QString>> existing;
        std::optional<QMap<QString, QString>> expected;
    };
    // The microphone's label becomes the user, and the other label takes the name of the only
    // attendee, "Bo".
    const QMap<QString, QString> you{{QStringLiteral("Speaker 1"), QStringLiteral("You")},
                                     {QStringLiteral("Speaker 2"), QStringLiteral("Bo")}};
    const QMap<QString, QString> named{{QStringLiteral("Speaker 1"), QStringLiteral("Ann")}};
    // A name that is already set wins: "Ann" stays on the microphone's label and only the unnamed
    // one is filled in. Without the system track no name is given at all.
    for (const Case &c : {
             Case{"both tracks", Files::Both, false, std::nullopt, you},
             Case{"microphone only", Files::MicrophoneOnly, false, std::nullopt, std::nullopt},
             Case{"transcript replaced meanwhile", Files::Both, true, std::nullopt, std::nullopt},
             Case{"already named", Files::Both, false, named,
                  QMap<QString, QString>{{QStringLiteral("Speaker 1"), QStringLiteral("Ann")},
                                         {QStringLiteral("Speaker 2"), QStringLiteral("Bo")}}},
         }) {
        SCOPED_TRACE(c.name);
        QDir(root()).removeRecursively();
        Meeting m(QStringLiteral("Call"));
        m.turns = turns;
        m.attendees = QList<QString>{QStringLiteral("Bo")};
        m.speakerNames = c.existing;
        m.audioFilename = QStringLiteral("meeting.wav");
        repository().save(m);
        const QString folder = repository().directory(m.id);
        // The loud spans match the turns one by one, the microphone under the turns of Speaker 1
        // and the call under those of Speaker 2.
        writeTrack(folder + QStringLiteral("/microphone.wav"), 6, {{0, 1}, {2, 3}, {4, 5}});
        if (c.files == Files::Both)
            writeTrack(folder + QStringLiteral("/system.wav"), 6, {{1, 2}, {3, 4}, {5, 6}});
        auto store = openRecording();
        store->attributeSpeakers(m.id);
        EXPECT_TRUE(store->attributing(m.id));
        if (c.replaceTurns) {
            // An edit that replaces the turns while the audio is measured.
            store->setBusy(false);
            engine.setBatchAnswer(HttpResponse::json(R"({"text":"other"})"));
            // The retry reads the meeting's own audio file, which this test has not written
            // before. Without it the retry would be refused and the turns would stay.
            writeTrack(folder + QStringLiteral("/meeting.wav"), 1, {});
            // The measurement under way belongs to turns that no longer exist once this is done,
            // so its names must be dropped.
            run(store->retryTranscription(m.id));
        }
        ASSERT_TRUE(settle([&] { return !store->attributing(m.id); }));
        // The condition never holds, so this just runs the event loop for 50 ms and gives a late,
        // unwanted change time to show.
        settle([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(store->meeting(m.id)->speakerNames, c.expected);
        EXPECT_EQ(onDisk(m.id).speakerNames, c.expected);
    }
}
