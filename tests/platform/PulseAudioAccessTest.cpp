// Access as the private sound server of scripts/test grants it (skipped
// without one): what the access step sees for each set of devices.

#include "AudioFixtures.h"
#include "PulseAudioAccess.h"

#include <QCoroTask>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::fixtures;
using Microphone = AudioAccessState::Microphone;

namespace {

using PulseAudioAccessTest = SoundServerTest;

AudioAccessState checked(PulseAudioAccess &access)
{
    return QCoro::waitFor(access.check());
}

TEST_F(PulseAudioAccessTest, AnInputAndAnOutputAllowBothRows)
{
    PulseAudioAccess access(server);
    EXPECT_EQ(checked(access), (AudioAccessState{Microphone::Authorized, true, true}));
}

TEST_F(PulseAudioAccessTest, AMonitorAsTheDefaultInputIsNoMicrophone)
{
    ASSERT_TRUE(pactl(server, {QStringLiteral("set-default-source"), QStringLiteral("spk.monitor")}));
    PulseAudioAccess access(server);
    EXPECT_EQ(checked(access), (AudioAccessState{Microphone::Denied, true, true}));
}

TEST_F(PulseAudioAccessTest, ACheckSeesTheServerAsItIsNow)
{
    // The same object checked again after the input changed: no answer is kept.
    PulseAudioAccess access(server);
    ASSERT_EQ(checked(access).microphone, Microphone::Authorized);
    ASSERT_TRUE(pactl(server, {QStringLiteral("set-default-source"), QStringLiteral("spk.monitor")}));
    EXPECT_EQ(checked(access).microphone, Microphone::Denied);
    ASSERT_TRUE(pactl(server, {QStringLiteral("set-default-source"), QStringLiteral("mic")}));
    EXPECT_EQ(checked(access).microphone, Microphone::Authorized);
}

TEST(PulseAudioAccess, NoServerAllowsNothing)
{
    PulseAudioAccess access(QStringLiteral("unix:/nonexistent/kolvi-test/pulse/native"));
    EXPECT_EQ(checked(access), (AudioAccessState{Microphone::Denied, false, false}));
}

} // namespace
