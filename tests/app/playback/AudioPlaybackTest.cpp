// The player's states and timing through a back end without sound, whose
// time passes only when the test advances it.

#include "playback/AudioPlayback.h"
#include "playback/FakePlaybackBackend.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kolvi;
using namespace std::chrono_literals;

namespace {

// Drives an AudioPlayback against a FakePlaybackBackend and checks what a caller can read after
// load, seek, toggle and playFrom. The tests look at both sides: the player's getters and signals,
// and the time and flags of backend->track(). State changes are expected as soon as a call
// returns, but progress is not: backend->advance() moves the fake's time, and the event loop must
// then run until a tick brings that time into position(). A signal spy is created after the setup
// calls, so it counts only what the calls under test emit.
const QString tenSeconds = QStringLiteral("/library/A/meeting.wav");
const QString broken = QStringLiteral("/library/B/meeting.wav");
const QString noLength = QStringLiteral("/library/C/meeting.wav");

class AudioPlaybackTest : public ::testing::Test {
protected:
    // Shared with the player, so a test can advance time and inspect the track behind the player's
    // back. It is declared before playback because members are initialised in declaration order
    // and playback's initialiser reads it.
    std::shared_ptr<FakePlaybackBackend> backend = std::make_shared<FakePlaybackBackend>();
    AudioPlayback playback{backend};

    AudioPlaybackTest()
    {
        backend->addFile(tenSeconds, 10.0);
        backend->addFile(noLength, std::nan(""));
        backend->addFailure(broken, QStringLiteral("The file is not a WAV audio file."));
        // The waits below end only on a tick, so a short interval keeps each test quick.
        playback.setTickInterval(2ms);
    }

    // Runs the event loop until the position timer has stopped.
    bool ticksEnd() { return QTest::qWaitFor([this] { return !playback.ticking(); }, 10'000); }
    // Runs the event loop until a tick has shown the position.
    bool reaches(double position)
    {
        // Exact comparison works because the awaited values, such as 6 + 1.5 = 7.5, have exact
        // binary forms. If no tick shows the value within ten seconds the result is false.
        return QTest::qWaitFor([&] { return playback.position() == position; }, 10'000);
    }
};

struct LoadCase {
    const char *name;
    std::optional<QString> path;
    // The length expected after the load: 0 for a failure, and also for a loaded file whose length
    // is unknown.
    double duration;
    // The whole message, with the player's own prefix before the back end's reason.
    std::optional<QString> error;
    bool loaded;
};

class AudioPlaybackLoad : public AudioPlaybackTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(AudioPlaybackLoad, EndsEmptyFailedOrLoadedAtOnce)
{
    const LoadCase &c = GetParam();
    // Leaves a length of 10 and a position of 4 behind, so the zeros expected below show that the
    // second load reset them rather than that they were never set.
    playback.load(tenSeconds);
    playback.seek(4);
    playback.load(c.path);
    EXPECT_EQ(playback.duration(), c.duration);
    EXPECT_EQ(playback.position(), 0);
    EXPECT_EQ(playback.error(), c.error);
    EXPECT_EQ(playback.loaded(), c.loaded);
    EXPECT_FALSE(playback.playing());
    EXPECT_FALSE(playback.ticking());
    if (c.loaded) {
        EXPECT_TRUE(backend->track()->prepared);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, AudioPlaybackLoad,
    ::testing::Values(
        LoadCase{"nothing", std::nullopt, 0, std::nullopt, false},
        LoadCase{"audio", tenSeconds, 10.0, std::nullopt, true},
        // A length the back end cannot tell counts as none: nothing to seek in.
        LoadCase{"lengthNotANumber", noLength, 0, std::nullopt, true},
        LoadCase{"notAudio", broken, 0, QStringLiteral("Audio could not be opened: The file is not a WAV audio file."),
                 false},
        LoadCase{"missing", QStringLiteral("/gone.wav"), 0,
                 QStringLiteral("Audio could not be opened: No such file: /gone.wav"), false}),
    [](const auto &test) { return std::string(test.param.name); });

TEST_F(AudioPlaybackTest, AFailedLoadFollowedByAGoodOneClearsTheError)
{
    playback.load(broken);
    ASSERT_TRUE(playback.error());
    // Attached after the failed load, so the single change counted below is the clearing of the
    // error.
    QSignalSpy errors(&playback, &AudioPlayback::errorChanged);
    playback.load(tenSeconds);
    EXPECT_FALSE(playback.error());
    EXPECT_EQ(playback.errorText(), QString());
    EXPECT_EQ(errors.size(), 1);
}

TEST_F(AudioPlaybackTest, WithNothingLoadedPlayingAndSeekingChangeNothing)
{
    // A failed load leaves the player without a file, which is the state the three calls below
    // have to tolerate without a signal.
    playback.load(broken);
    QSignalSpy playing(&playback, &AudioPlayback::playingChanged);
    QSignalSpy position(&playback, &AudioPlayback::positionChanged);
    playback.toggle();
    playback.seek(5);
    playback.playFrom(3);
    EXPECT_FALSE(playback.playing());
    EXPECT_EQ(playback.position(), 0);
    EXPECT_FALSE(playback.ticking());
    EXPECT_EQ(playing.size(), 0);
    EXPECT_EQ(position.size(), 0);
}

struct SeekCase {
    const char *name;
    double to;
    double position;
};

class AudioPlaybackSeek : public AudioPlaybackTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(AudioPlaybackSeek, ClampsToTheFileAndMovesThePlayer)
{
    playback.load(tenSeconds);
    playback.seek(GetParam().to);
    EXPECT_EQ(playback.position(), GetParam().position);
    // The back end must receive the clamped time too; otherwise the next tick would show a
    // position different from the one just set.
    EXPECT_EQ(backend->track()->time, GetParam().position);
    EXPECT_FALSE(playback.playing());
}

// Times outside 0 to 10 go to the nearer end: -3 gives 0, 12 gives 10, and the infinities follow
// the same rule. Not-a-number has no nearer end, since every ordered comparison with it is false,
// and is expected to give 0.
INSTANTIATE_TEST_SUITE_P(Times, AudioPlaybackSeek,
                         ::testing::Values(SeekCase{"inside", 4.5, 4.5}, SeekCase{"negative", -3, 0},
                                           SeekCase{"pastTheEnd", 12, 10}, SeekCase{"theEnd", 10, 10},
                                           SeekCase{"notANumber", std::nan(""), 0},
                                           SeekCase{"infinite", std::numeric_limits<double>::infinity(), 10},
                                           SeekCase{"minusInfinite", -std::numeric_limits<double>::infinity(), 0}),
                         [](const auto &test) { return std::string(test.param.name); });

TEST_F(AudioPlaybackTest, SeekingWhilePlayingGoesOnFromTheNewTimeAndWhilePausedStaysPaused)
{
    playback.load(tenSeconds);
    playback.toggle();
    // Created once playback runs, so the one change expected at the end is the pause; neither seek
    // may add another.
    QSignalSpy playing(&playback, &AudioPlayback::playingChanged);
    playback.seek(6);
    EXPECT_TRUE(playback.playing());
    EXPECT_TRUE(backend->track()->playing);
    backend->advance(1.5);
    EXPECT_TRUE(reaches(7.5));

    playback.toggle(); // pause
    EXPECT_FALSE(playback.ticking());
    playback.seek(2);
    EXPECT_FALSE(playback.playing());
    EXPECT_FALSE(backend->track()->playing);
    EXPECT_EQ(playback.position(), 2);
    EXPECT_EQ(playing.size(), 1);
}

TEST_F(AudioPlaybackTest, TheEndOfTheFileStopsWithThePositionAtTheLength)
{
    playback.load(tenSeconds);
    playback.seek(9);
    playback.toggle();
    ASSERT_TRUE(playback.playing());
    ASSERT_TRUE(playback.ticking());
    // From 9 this asks for 14, beyond the ten-second file. The player notices the end only on a
    // tick, hence the wait before the state is checked.
    backend->advance(5);
    ASSERT_TRUE(ticksEnd());
    EXPECT_FALSE(playback.playing());
    EXPECT_EQ(playback.position(), 10);

    // Play again after the end: from the start.
    playback.toggle();
    EXPECT_TRUE(playback.playing());
    EXPECT_EQ(playback.position(), 0);
    EXPECT_EQ(backend->track()->time, 0);
}

TEST_F(AudioPlaybackTest, APlayerThatRefusesToStartSettlesAtTheEndOnTheFirstTick)
{
    backend->setRefusesToPlay(true);
    playback.load(tenSeconds);
    playback.seek(3);
    QSignalSpy playing(&playback, &AudioPlayback::playingChanged);
    playback.toggle();
    EXPECT_FALSE(playback.playing());
    // The timer runs although nothing plays: its first tick is what discovers that the track is
    // not running and settles the position.
    EXPECT_TRUE(playback.ticking());
    ASSERT_TRUE(ticksEnd());
    // A track that is not running is taken as finished, so the position goes from 3 to the full
    // length of 10.
    EXPECT_EQ(playback.position(), 10);
    EXPECT_FALSE(playback.playing());
    // Playing never became true, so there is no change to announce, neither at the start nor when
    // the timer stops.
    EXPECT_EQ(playing.size(), 0);
}

TEST_F(AudioPlaybackTest, LoadingNothingWhilePlayingPausesAndEmpties)
{
    playback.load(tenSeconds);
    playback.toggle();
    backend->advance(4);
    ASSERT_TRUE(reaches(4));
    // Holds on to the old track, so its playing flag can still be read after the player has let go
    // of the file.
    const auto track = backend->track();
    playback.load(std::nullopt);
    EXPECT_FALSE(track->playing);
    EXPECT_FALSE(playback.playing());
    EXPECT_FALSE(playback.ticking());
    EXPECT_EQ(playback.position(), 0);
    EXPECT_EQ(playback.duration(), 0);
    EXPECT_FALSE(playback.error());
}

struct MomentCase {
    const char *name;
    bool playingBefore;
    double moment;
    double startsAt; // where the player is afterwards
};

class AudioPlaybackFromAMoment : public AudioPlaybackTest, public ::testing::WithParamInterface<MomentCase> {};

TEST_P(AudioPlaybackFromAMoment, JumpsWithoutPausingOrStartsThere)
{
    const MomentCase &c = GetParam();
    playback.load(tenSeconds);
    if (c.playingBefore) {
        playback.playFrom(1);
        // Puts the track at 1.5 without running the event loop, so the jump starts from a back end
        // time that no tick has shown yet.
        backend->advance(0.5);
    }
    QSignalSpy playing(&playback, &AudioPlayback::playingChanged);
    playback.playFrom(c.moment);
    EXPECT_TRUE(playback.playing());
    EXPECT_TRUE(backend->track()->playing);
    EXPECT_EQ(backend->track()->time, c.startsAt);
    EXPECT_EQ(playback.position(), c.startsAt);
    // A running playback never pauses on the way.
    EXPECT_EQ(playing.size(), c.playingBefore ? 0 : 1);
}

// From a pause, 10 and 14 both end up at 0: a start at or past the end begins again, as toggle
// does after the file has finished. The moment 0 while playing checks that a jump back to the
// start is not mistaken for a stop.
INSTANTIATE_TEST_SUITE_P(Moments, AudioPlaybackFromAMoment,
                         ::testing::Values(MomentCase{"pausedStartsThere", false, 4, 4},
                                           MomentCase{"playingJumps", true, 7.25, 7.25},
                                           MomentCase{"playingJumpsBack", true, 0, 0},
                                           MomentCase{"pausedPastTheEndPlaysFromTheStart", false, 14, 0},
                                           MomentCase{"pausedAtTheEndPlaysFromTheStart", false, 10, 0}),
                         [](const auto &test) { return std::string(test.param.name); });

} // namespace
