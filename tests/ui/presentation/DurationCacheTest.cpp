/*
 * Checks how a meeting's length is measured from its WAV file or its turns, when a measured length
 * is reused, and how the length feeds the transcript shortfall. The first tests write files
 * directly and set their modification times, because path, size and time decide whether a length
 * is still valid. The later ones save meetings into a temporary library first and then open a
 * store on it. The closing test uses the same library to follow the badge through the store's
 * recording and notes state.
 */
#include "LibraryFixture.h"
#include "presentation/DurationCache.h"
#include "presentation/MeetingPresentation.h"
#include "records/MeetingStatus.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace kolvi;

namespace {

// The ASSERT macros need a function that returns void, and a failure leaves only this helper, not
// the calling test. Truncating keeps bytes of a longer earlier file out of the new one.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A 16 kHz mono WAV file of `frames` frames.
QByteArray wav(quint32 frames)
{
    return fixtures::wavHeader(frames * 2) + QByteArray(qsizetype(frames) * 2, '\0');
}

// Call this after writing, since a write sets the modification time anew. The access time gets the
// same value.
void setModified(const QString &path, time_t seconds, long nanoseconds)
{
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

class DurationCacheFiles : public ::testing::Test {
protected:
    QTemporaryDir temp;
    // Each test gets its own cache, and the calls within a test share it.
    DurationCache cache;
    Meeting meeting{QStringLiteral("Call")};

    QString path(const char *name) const { return temp.path() + u'/' + QString::fromUtf8(name); }
    // The false says that this meeting is not being recorded, so the file may be measured.
    std::optional<double> lengthOf(const QString &file) { return cache.duration(meeting, false, file); }
};

TEST_F(DurationCacheFiles, TheLengthIsTheFramesOverTheRate)
{
    // 24000 frames at 16000 per second are 1.5 seconds.
    writeFile(path("a.wav"), wav(24000));
    EXPECT_EQ(lengthOf(path("a.wav")), 1.5);
    // Frames the header announces but the file does not hold are not
    // counted.
    writeFile(path("short.wav"), fixtures::wavHeader(64000) + QByteArray(16000, '\0'));
    // The header announces 64000 bytes, which is 2 seconds, but only 16000 bytes follow: 8000
    // frames, or 0.5 seconds.
    EXPECT_EQ(lengthOf(path("short.wav")), 0.5);
}

TEST_F(DurationCacheFiles, NoMeasureOfTheRecordingMeetingOrWithoutAFile)
{
    writeFile(path("a.wav"), wav(16000));
    // The file holds a full second, so only the recording flag can be what withholds the length.
    EXPECT_EQ(cache.duration(meeting, true, path("a.wav")), std::nullopt);

    // Without a file the end of the last turn stands in for the length. No turns, or a last turn
    // that ends at 0, give no length at all.
    EXPECT_EQ(cache.duration(meeting, false, std::nullopt), std::nullopt);
    meeting.turns.append(TranscriptTurn(QUuid::createUuid(), 0, 0, QStringLiteral("Speaker 1"), QString()));
    EXPECT_EQ(cache.duration(meeting, false, std::nullopt), std::nullopt);
    meeting.turns.append(TranscriptTurn(QUuid::createUuid(), 40, 42.5, QStringLiteral("Speaker 1"), QString()));
    EXPECT_EQ(cache.duration(meeting, false, std::nullopt), 42.5);
}

TEST_F(DurationCacheFiles, AFileThatIsNotAudioIsTriedAgainNextTime)
{
    const QByteArray audio = wav(8000);
    QByteArray noRate = audio;
    noRate[24] = noRate[25] = noRate[26] = noRate[27] = '\0'; // frame rate 0
    // Same size and modification time before and after the repair: the
    // same key.
    time_t modified = 1'700'000'000;
    for (const QByteArray &broken : {QByteArray(audio.size(), 'x'), noRate}) {
        // A new time in each round makes a new key. Otherwise the 0.5 stored in the first round
        // would answer for the second broken file.
        ++modified;
        writeFile(path("a.wav"), broken);
        setModified(path("a.wav"), modified, 0);
        const QString key = DurationCache::key(path("a.wav"));
        EXPECT_EQ(lengthOf(path("a.wav")), std::nullopt);

        writeFile(path("a.wav"), audio);
        setModified(path("a.wav"), modified, 0);
        // With the key unchanged, a remembered failure would be returned again. The 0.5 below
        // therefore shows that failures are not stored.
        ASSERT_EQ(DurationCache::key(path("a.wav")), key);
        EXPECT_EQ(lengthOf(path("a.wav")), 0.5);
        QFile::remove(path("a.wav"));
    }
}

TEST_F(DurationCacheFiles, AKnownFileIsNotReadAgainButARewrittenOneIs)
{
    writeFile(path("a.wav"), wav(16000));
    setModified(path("a.wav"), 1'700'000'000, 500'000'000);
    EXPECT_EQ(lengthOf(path("a.wav")), 1.0);

    // Same size and time, other bytes: the cached length holds.
    writeFile(path("a.wav"), QByteArray(wav(16000).size(), 'x'));
    setModified(path("a.wav"), 1'700'000'000, 500'000'000);
    // The file now holds only 'x' bytes and no header, so 1.0 can come from nowhere but the cache.
    EXPECT_EQ(lengthOf(path("a.wav")), 1.0);

    // Another time (a new recording into the same name): measured anew.
    writeFile(path("a.wav"), wav(16000));
    setModified(path("a.wav"), 1'700'000'001, 0);
    EXPECT_EQ(lengthOf(path("a.wav")), 1.0);
    // The time stays the same here and only the size grows, which is enough to change the key:
    // 32000 frames give 2.0.
    writeFile(path("a.wav"), wav(32000));
    setModified(path("a.wav"), 1'700'000'001, 0);
    EXPECT_EQ(lengthOf(path("a.wav")), 2.0);
}

// The fraction of a second loses its trailing zeros but keeps at least one digit, so 123000000
// nanoseconds become .123 and a whole second ends in .0.
TEST_F(DurationCacheFiles, KeyIsPathSizeAndShortestModificationTime)
{
    writeFile(path("a.wav"), wav(10));
    const QString size = QString::number(wav(10).size());
    struct Case {
        time_t seconds;
        long nanoseconds;
        const char *time;
    };
    for (const Case &c : {Case{1'700'000'000, 0, "1700000000.0"}, Case{1'700'000'000, 500'000'000, "1700000000.5"},
                          Case{0, 0, "0.0"}, Case{1'700'000'000, 123'000'000, "1700000000.123"}}) {
        setModified(path("a.wav"), c.seconds, c.nanoseconds);
        EXPECT_EQ(DurationCache::key(path("a.wav")).toStdString(),
                  (path("a.wav") + u'|' + size + u'|' + QString::fromUtf8(c.time)).toStdString());
    }
    // A missing file still has a key, with size and time both zero.
    EXPECT_EQ(DurationCache::key(path("missing.wav")), path("missing.wav") + QStringLiteral("|0|0.0"));
}

// Through a store on a temporary library: its audio files, its recording.
class DurationCacheStore : public kolvi::testing::LibraryFixture {};

TEST_F(DurationCacheStore, TheRecordingMeetingIsMeasuredOnceItStopped)
{
    Meeting m = withTurns(QStringLiteral("Call"), {QStringLiteral("hello")}, 10);
    // The single turn ends at 1.0, so the 3.0 expected below must come from the audio file.
    attachAudio(m, 3.0);
    const auto store = open();
    const Meeting &current = *store->meeting(m.id);
    DurationCache cache;

    store->setRecordingID(m.id);
    store->setRecording(true);
    EXPECT_EQ(cache.duration(current, *store), std::nullopt);
    // The recording id stays set, so the flag alone decides. The same cache is asked again, which
    // shows that the earlier empty answer was not kept.
    store->setRecording(false);
    EXPECT_EQ(cache.duration(current, *store), 3.0);
}

TEST_F(DurationCacheStore, ShortfallOnlyBeyondFiveSecondsOfUntranscribedAudio)
{
    struct Case {
        const char *name;
        const QString status;
        double audio;         // 0: no audio file
        bool turns;
        std::optional<MeetingPresentation::Shortfall> expected;
    };
    const QString retry = MeetingStatus::savedRetryTranscription;
    // The turns end at 60. Audio of 65.0 leaves exactly 5 seconds, which is not enough, while 65.1
    // leaves 5.1 and is reported. The rows with 90.0 leave more than enough audio and fail on the
    // status or the missing turns instead.
    const Case cases[] = {
        {"exactly five seconds", retry, 65.0, true, std::nullopt},
        {"just past five", retry, 65.1, true, MeetingPresentation::Shortfall{60.0, 65.1}},
        {"other status", MeetingStatus::savedLive, 90.0, true, std::nullopt},
        {"no turns", retry, 90.0, false, std::nullopt},
        // Without a file the length is the last turn's end: no shortfall.
        {"no audio", retry, 0, true, std::nullopt},
    };
    std::vector<QUuid> ids;
    for (const Case &c : cases) {
        Meeting m(QString::fromUtf8(c.name));
        m.status = c.status;
        if (c.turns) {
            m.turns.append(TranscriptTurn(QUuid::createUuid(), 0, 30, QStringLiteral("Speaker 1"), QStringLiteral("a")));
            m.turns.append(TranscriptTurn(QUuid::createUuid(), 30, 60, QStringLiteral("Speaker 2"), QStringLiteral("b")));
        }
        // The audio is written into the meeting's folder, which attachAudio does not create, so
        // the meeting is saved before it.
        repository().save(m);
        if (c.audio > 0)
            attachAudio(m, c.audio);
        // The ids keep the order of the cases, so one index finds both the meeting and its
        // expectation, whatever order the store uses.
        ids.push_back(m.id);
    }
    const auto store = open();
    DurationCache cache;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto shortfall = MeetingPresentation::transcriptShortfall(*store->meeting(ids[i]), *store, cache);
        // This has to be an ASSERT: past it, a shortfall that is present guarantees that the
        // expected one may be dereferenced.
        ASSERT_EQ(shortfall.has_value(), cases[i].expected.has_value());
        if (shortfall) {
            EXPECT_DOUBLE_EQ(shortfall->end, cases[i].expected->end);
            EXPECT_DOUBLE_EQ(shortfall->audio, cases[i].expected->audio);
        }
    }
}

} // namespace

namespace {

// The badge reads the store's recording flag and id and the meeting whose
// notes it writes.
TEST_F(DurationCacheStore, BadgeFollowsTheStoresRecordingAndNotes)
{
    Meeting m = withTurns(QStringLiteral("Call"), {QStringLiteral("hello")}, 10);
    const auto store = open();
    const Meeting &current = *store->meeting(m.id);
    EXPECT_EQ(MeetingPresentation::badge(current, *store).text, QStringLiteral("Transcript only"));
    // An id without the flag changes nothing. Only the two together make this the meeting being
    // recorded.
    store->setRecordingID(m.id);
    EXPECT_EQ(MeetingPresentation::badge(current, *store).text, QStringLiteral("Transcript only"));
    store->setRecording(true);
    EXPECT_EQ(MeetingPresentation::badge(current, *store).text, QStringLiteral("Recording"));
    store->setRecording(false);
    // The recording id is still this meeting's, but with the flag off the notes id decides the
    // badge.
    store->setNotesMeetingID(m.id);
    EXPECT_EQ(MeetingPresentation::badge(current, *store).text, QStringLiteral("Writing notes"));
}

} // namespace
