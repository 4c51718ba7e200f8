// What the player bar shows of the shared player: when it is there at all,
// its texts and controls, following the player's changes.

#include "meeting/PlayerBarModel.h"
#include "playback/AudioPlayback.h"
#include "playback/FakePlaybackBackend.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvi;

namespace {

// Loads fake files into an AudioPlayback and checks what a PlayerBarModel on top of it shows. The
// paths mean nothing on disk: the fixture's constructor registers each with the backend, either
// with a length in seconds or with a failure. Tests then call load() on the player, seek and
// toggle through the bar, and move the sound on with backend->advance(). Spies check that a signal
// comes only when a value really changes.
const QString hourLong = QStringLiteral("/a/meeting.wav");
const QString blank = QStringLiteral("/b/meeting.wav");
const QString halfSecond = QStringLiteral("/c/meeting.wav");
const QString broken = QStringLiteral("/d/meeting.wav");

class PlayerBarModelTest : public ::testing::Test {
protected:
    // The order of these three matters: each is built from the one before it, and the bar is
    // destroyed before the player it points to.
    std::shared_ptr<FakePlaybackBackend> backend = std::make_shared<FakePlaybackBackend>();
    AudioPlayback playback{backend};
    PlayerBarModel bar{&playback};

    PlayerBarModelTest()
    {
        backend->addFile(hourLong, 3800.0);
        backend->addFile(blank, 0.0);
        backend->addFile(halfSecond, 0.5);
        backend->addFailure(broken, QStringLiteral("The file is not a WAV audio file."));
        // A short tick, so the player soon notices the end of the sound after advance().
        playback.setTickInterval(std::chrono::milliseconds(2));
    }
};

struct ShownCase {
    const char *name;
    std::optional<QString> file;
    bool shown;
    bool enabled;
    QString durationText;
    // At least 1 in every case, even for half a second or no audio, so the slider keeps a usable
    // range.
    double sliderMaximum;
    QString error;
};

// Joins the fixture with WithParamInterface, because TestWithParam would bring in a second Test
// base class.
class PlayerBarShown : public PlayerBarModelTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(PlayerBarShown, OnlyWithAudioOrAFailure)
{
    const ShownCase &c = GetParam();
    playback.load(hourLong); // what was shown before does not matter
    playback.load(c.file);
    EXPECT_EQ(bar.shown(), c.shown);
    EXPECT_EQ(bar.controlsEnabled(), c.enabled);
    EXPECT_EQ(bar.positionText(), QStringLiteral("00:00"));
    EXPECT_EQ(bar.durationText(), c.durationText);
    EXPECT_EQ(bar.sliderMaximum(), c.sliderMaximum);
    EXPECT_EQ(bar.error(), c.error);
}

// Audio of length 0 counts as no audio, while a failure shows the bar with its controls off so
// that the error can be read. Half a second is playable yet reads 00:00, and 3800 seconds are 63
// minutes and 20 seconds.
INSTANTIATE_TEST_SUITE_P(
    Files, PlayerBarShown,
    ::testing::Values(
        ShownCase{"noAudio", std::nullopt, false, false, QStringLiteral("00:00"), 1, QString()},
        ShownCase{"audioWithoutSamples", blank, false, false, QStringLiteral("00:00"), 1, QString()},
        ShownCase{"failed", broken, true, false, QStringLiteral("00:00"), 1,
                  QStringLiteral("Audio could not be opened: The file is not a WAV audio file.")},
        ShownCase{"shorterThanASecond", halfSecond, true, true, QStringLiteral("00:00"), 1, QString()},
        ShownCase{"overAnHour", hourLong, true, true, QStringLiteral("63:20"), 3800, QString()}),
    [](const auto &test) { return std::string(test.param.name); });

TEST_F(PlayerBarModelTest, ShownFollowsTheLoadedFile)
{
    QSignalSpy shown(&bar, &PlayerBarModel::shownChanged);
    playback.load(hourLong);
    playback.load(broken);
    playback.load(std::nullopt);
    // The first load shows the bar and the last one hides it; going from audio to a failure leaves
    // it shown and signals nothing.
    EXPECT_EQ(shown.size(), 2);
    EXPECT_FALSE(bar.shown());
}

TEST_F(PlayerBarModelTest, PositionTextsTruncateToWholeSecondsWithMinutesUncapped)
{
    playback.load(hourLong);
    QSignalSpy moved(&bar, &PlayerBarModel::positionChanged);
    const std::pair<double, const char *> cases[] = {{3725.4, "62:05"}, {59.9, "00:59"}, {60.0, "01:00"}};
    for (const auto &[seconds, text] : cases) {
        bar.seek(seconds);
        EXPECT_EQ(bar.positionText(), QString::fromLatin1(text)) << seconds;
        // Only the text is cut to whole seconds; the position keeps its fraction.
        EXPECT_EQ(bar.position(), seconds);
    }
    EXPECT_EQ(moved.size(), 3);
}

TEST_F(PlayerBarModelTest, DraggingBeyondShortAudioIsClampedToItsEnd)
{
    playback.load(halfSecond);
    // The slider of this half second file runs to 1, so a user can drag to 0.9, past the end.
    bar.seek(0.9);
    EXPECT_EQ(bar.position(), 0.5);
}

TEST_F(PlayerBarModelTest, ThePlayButtonFlipsAndReturnsToPlayAtTheEnd)
{
    playback.load(hourLong);
    EXPECT_EQ(bar.playIcon(), QStringLiteral("play.fill"));
    EXPECT_EQ(bar.playLabel(), QStringLiteral("Play"));
    QSignalSpy flips(&bar, &PlayerBarModel::playingChanged);
    // Ten seconds before the end of the 3800.
    bar.seek(3790);
    bar.toggle();
    EXPECT_EQ(bar.playIcon(), QStringLiteral("pause.fill"));
    EXPECT_EQ(bar.playLabel(), QStringLiteral("Pause"));

    // Dragging while playing keeps playing.
    bar.seek(3795);
    EXPECT_TRUE(bar.playing());

    // 3795 plus 10 passes the end, and the player finds out at its next tick, hence the wait.
    backend->advance(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !bar.playing(); }, 10'000));
    EXPECT_EQ(bar.playIcon(), QStringLiteral("play.fill"));
    EXPECT_EQ(bar.playLabel(), QStringLiteral("Play"));
    // The position stays at the end and does not jump back to the start.
    EXPECT_EQ(bar.positionText(), bar.durationText());
    // One flip for starting and one for the end; the seek while playing caused none.
    EXPECT_EQ(flips.size(), 2);
}

} // namespace

namespace {

TEST_F(PlayerBarModelTest, WhileThePlayerIsHeldTheControlsAreDisabledAndTheBarStays)
{
    playback.load(hourLong);
    QSignalSpy enabled(&bar, &PlayerBarModel::controlsEnabledChanged);
    playback.setHeld(true);
    EXPECT_FALSE(bar.controlsEnabled());
    // Holding the player does not unload the file, so only the controls change.
    EXPECT_TRUE(bar.shown());
    playback.setHeld(false);
    EXPECT_TRUE(bar.controlsEnabled());
    EXPECT_EQ(enabled.size(), 2);
}

} // namespace
