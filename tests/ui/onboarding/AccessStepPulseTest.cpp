// The access step on the private sound server of scripts/test (skipped
// without one): the answers arrive from the probe's thread.

#include "AccessStepModel.h"
#include "AudioFixtures.h"
#include "PulseAudioAccess.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::fixtures;
using MicrophoneControl = AccessStepModel::MicrophoneControl;
using MeetingAudioControl = AccessStepModel::MeetingAudioControl;

namespace {

using AccessStepPulseTest = SoundServerTest;

TEST_F(AccessStepPulseTest, TheRowsFollowTheServersDefaultInput)
{
    AccessStepModel step(nullptr, std::make_shared<PulseAudioAccess>(server), nullptr);
    EXPECT_FALSE(step.canContinue());
    ASSERT_TRUE(QTest::qWaitFor([&] { return step.checked(); }, 10'000));
    EXPECT_EQ(step.microphoneControl(), MicrophoneControl::Allowed);
    EXPECT_EQ(step.meetingAudioControl(), MeetingAudioControl::Allowed);
    EXPECT_TRUE(step.canContinue());

    // The user picks a monitor as the input while away; back in the
    // application the row offers the sound settings.
    ASSERT_TRUE(pactl(server, {QStringLiteral("set-default-source"), QStringLiteral("spk.monitor")}));
    step.refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !step.canContinue(); }, 10'000));
    EXPECT_EQ(step.microphoneControl(), MicrophoneControl::OpenSettings);
}

TEST_F(AccessStepPulseTest, AStepGoneBeforeTheAnswerIsLeftAlone)
{
    auto access = std::make_shared<PulseAudioAccess>(server);
    auto step = std::make_unique<AccessStepModel>(nullptr, access, nullptr);
    step.reset();
    // The probe still answers; nothing may touch the step then.
    QTest::qWait(500);
    AccessStepModel next(nullptr, access, nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return next.checked(); }, 10'000));
}

} // namespace
