#include "audio/CaptureLevels.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace kolvi;

namespace {

// Meters on a clock the test moves by hand, with a spy on every signal.
struct CaptureLevelsFixture : ::testing::Test {
    double now = 1000;
    CaptureLevels levels{[this] { return now; }};
    QSignalSpy microphoneSpy{&levels, &CaptureLevels::microphoneChanged};
    QSignalSpy callSpy{&levels, &CaptureLevels::callChanged};
    QSignalSpy missingSpy{&levels, &CaptureLevels::callMissingChanged};

    // Runs the queued reports.
    static void deliver() { QCoreApplication::sendPostedEvents(); }

    void reportNow(float microphone, std::optional<float> call)
    {
        levels.report(microphone, call);
        deliver();
    }

    void clearSpies()
    {
        microphoneSpy.clear();
        callSpy.clear();
        missingSpy.clear();
    }

    void expectSignals(qsizetype microphone, qsizetype call, qsizetype missing)
    {
        EXPECT_EQ(microphoneSpy.size(), microphone);
        EXPECT_EQ(callSpy.size(), call);
        EXPECT_EQ(missingSpy.size(), missing);
        clearSpies();
    }
};

} // namespace

TEST_F(CaptureLevelsFixture, StartsSilentWithoutCallAudio)
{
    EXPECT_EQ(levels.microphone(), 0.0f);
    EXPECT_EQ(levels.call(), std::nullopt);
    EXPECT_FALSE(levels.callAvailable());
    EXPECT_EQ(levels.callLevel(), 0.0f);
    EXPECT_FALSE(levels.callMissing());
    EXPECT_EQ(levels.property("callAvailable"), QVariant(false));
}

TEST_F(CaptureLevelsFixture, ResetAnnouncesEveryValueEvenWhenUnchanged)
{
    levels.reset(false);
    expectSignals(1, 1, 1);
    EXPECT_EQ(levels.call(), std::nullopt);

    levels.reset(true);
    expectSignals(1, 1, 1);
    EXPECT_EQ(levels.call(), 0.0f);
    EXPECT_TRUE(levels.property("callAvailable").toBool());
    EXPECT_EQ(levels.microphone(), 0.0f);
    EXPECT_FALSE(levels.callMissing());
}

TEST_F(CaptureLevelsFixture, MetersRiseAtOnceAndFallByAQuarterPerReport)
{
    levels.reset(true);
    clearSpies();
    levels.report(0.8f, std::nullopt);
    EXPECT_EQ(levels.microphone(), 0.0f) << "a report is applied later on the main thread, not at once";
    deliver();
    EXPECT_FLOAT_EQ(levels.microphone(), 0.8f);
    for (const float expected : {0.6f, 0.45f, 0.3375f}) {
        reportNow(0.1f, std::nullopt);
        EXPECT_FLOAT_EQ(levels.microphone(), expected);
    }
    // Every report assigns the microphone; reports without a call level leave
    // the call meter and the warning alone.
    expectSignals(4, 0, 0);
    EXPECT_EQ(levels.call(), 0.0f);

    reportNow(0.0f, 0.3f);
    EXPECT_FLOAT_EQ(*levels.call(), 0.3f);
    reportNow(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(*levels.call(), 0.225f);
    EXPECT_FLOAT_EQ(levels.property("callLevel").toFloat(), 0.225f);
    expectSignals(2, 2, 0);
}

TEST_F(CaptureLevelsFixture, AFirstCallLevelOfZeroOrBelowMakesTheMeterZero)
{
    reportNow(0.0f, -0.5f);
    EXPECT_EQ(levels.call(), 0.0f);
    EXPECT_TRUE(levels.callAvailable());
}

TEST_F(CaptureLevelsFixture, MicrophoneOnlyRecordingsNeverTouchTheCallValues)
{
    levels.reset(false);
    clearSpies();
    for (double t = 0; t < 120; t += 0.5) {
        now = 1000 + t;
        reportNow(0.5f, std::nullopt);
    }
    EXPECT_EQ(levels.call(), std::nullopt);
    EXPECT_FALSE(levels.callMissing());
    expectSignals(240, 0, 0);
}

TEST_F(CaptureLevelsFixture, TheWarningIsAnnouncedOnlyWhenItChanges)
{
    // Speech fed before the reset belongs to the previous recording.
    now = 0;
    reportNow(0.5f, 0.0f);
    now = 2000;
    levels.reset(true);
    clearSpies();

    struct Step {
        double now;
        float microphone;
        float call;
        bool missing;
        bool announced; // callMissingChanged emitted by this report
    };
    const Step steps[] = {
        {2000, 0.02f, 0.0f, false, false}, // first speech, 0 s after the reset
        {2029.9, 0.0f, 0.001f, false, false},
        {2030, 0.0f, 0.001f, true, true},
        {2031, 0.0f, 0.0f, true, false},
        {2045, 0.0f, 0.002f, false, true}, // call sound ends the warning
        {2075, 0.0f, 0.0f, true, true},    // and 30 s of silence bring it back
        {2080, 0.0f, 0.5f, false, true},
        // The raw call level counts, not the meter, which is still above 0.002.
        {2110, 0.0f, 0.001f, true, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.now);
        now = step.now;
        reportNow(step.microphone, step.call);
        EXPECT_EQ(levels.callMissing(), step.missing);
        EXPECT_EQ(levels.property("callMissing").toBool(), step.missing);
        expectSignals(1, 1, step.announced ? 1 : 0);
    }
    EXPECT_GT(*levels.call(), 0.002f);
}

TEST_F(CaptureLevelsFixture, PreviewSetsTheValuesAsGiven)
{
    levels.preview(0.07f, 0.0f, true);
    EXPECT_EQ(levels.microphone(), 0.07f);
    EXPECT_EQ(levels.call(), 0.0f);
    EXPECT_TRUE(levels.callMissing());
    expectSignals(1, 1, 1);
}

TEST_F(CaptureLevelsFixture, ReportsFromAnotherThreadArriveInOrder)
{
    std::vector<float> seen;
    QObject::connect(&levels, &CaptureLevels::microphoneChanged, &levels,
                     [&] { seen.push_back(levels.microphone()); });
    const int count = 2000;
    std::thread recorder([&] {
        for (int i = 1; i <= count; ++i)
            levels.report(static_cast<float>(i), static_cast<float>(i % 3));
    });
    recorder.join();
    deliver();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(seen[static_cast<std::size_t>(i)], static_cast<float>(i + 1));
    EXPECT_EQ(callSpy.size(), count);
}

// While call audio is captured, the raw levels of every report are kept, one
// entry per block of the meeting recorder (160 ms), and read back over any
// span of the recording.
TEST_F(CaptureLevelsFixture, KeepsTheHistoryOfBothTracksWhileTheCallIsCaptured)
{
    levels.reset(true);
    // 1.6 s of the user, then 1.6 s of the call.
    for (int i = 0; i < 20; ++i)
        levels.report(i < 10 ? 0.2f : 0.01f, i < 10 ? 0.01f : 0.3f);
    deliver();
    ASSERT_EQ(levels.history().size(), 20);
    EXPECT_DOUBLE_EQ(levels.history().entrySeconds(), 0.16);

    const float mixedMicrophone = std::sqrt((0.2f * 0.2f + 0.01f * 0.01f) / 2);
    const float mixedCall = std::sqrt((0.01f * 0.01f + 0.3f * 0.3f) / 2);
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        double from, to;
        float microphone, call;
    };
    for (const Case &c : {
             Case{"the user's blocks", 0, 1.6, 0.2f, 0.01f},
             Case{"the call's blocks", 1.6, 3.2, 0.01f, 0.3f},
             Case{"half of each", 0.8, 2.4, mixedMicrophone, mixedCall},
             Case{"parts of two blocks, weighed by their share", 1.52, 1.68, mixedMicrophone, mixedCall},
             Case{"from before the start", -5, 0.16, 0.2f, 0.01f},
             Case{"past the end", 3.0, 99, 0.01f, 0.3f},
             Case{"a moment", 1.0, 1.0, 0.2f, 0.01f},
             Case{"all after the end: the last block", 50, 60, 0.01f, 0.3f},
             Case{"not a time", nan, 2, 0.0f, 0.0f},
         }) {
        SCOPED_TRACE(c.name);
        const SpeakerNumbering::TrackLevels over = levels.levelsOver(c.from, c.to);
        // Half-precision numbers: three significant digits.
        EXPECT_NEAR(over.microphone, c.microphone, c.microphone * 1e-3 + 1e-6);
        ASSERT_TRUE(over.call);
        EXPECT_NEAR(*over.call, c.call, c.call * 1e-3 + 1e-6);
    }

    // A new recording starts an empty history; one of the microphone alone
    // has no call level to tell.
    levels.reset(true);
    EXPECT_EQ(levels.history().size(), 0);
    EXPECT_EQ(levels.levelsOver(0, 1), (SpeakerNumbering::TrackLevels{0.0f, 0.0f}));
    levels.reset(false);
    reportNow(0.2f, std::nullopt);
    EXPECT_EQ(levels.history().size(), 0);
    EXPECT_EQ(levels.levelsOver(0, 1), SpeakerNumbering::TrackLevels{});
}
