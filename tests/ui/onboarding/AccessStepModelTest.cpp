// The access step on a sound server that a test sets: what each row offers,
// when the user may continue, and what the actions ask and save.

#include "AccessStepModel.h"
#include "FakeAudioAccess.h"
#include "SavedDefaults.h"
#include "store/StoreFixture.h"

#include <gtest/gtest.h>

using namespace kolvi;
using Microphone = AudioAccessState::Microphone;
using MicrophoneControl = AccessStepModel::MicrophoneControl;
using MeetingAudioControl = AccessStepModel::MeetingAudioControl;

namespace {

// Drives AccessStepModel against a fake whose state stands for the sound server. A test sets
// audio->state, builds the model with step(), and may then change the state again to play a change
// made outside the application. The model is expected to show such a change after refresh() or a
// request. The table covers the rows right after construction; the other tests cover the actions,
// the settings pages they open and what they save.
const QString everyoneElse = QStringLiteral("Everyone else in the call");
const QString needsOutput = QStringLiteral("Needs a sound output (PulseAudio or PipeWire)");

class AccessStepModelTest : public kolvi::testing::StoreFixture {
protected:
    // Set audio->state before calling this, since the rows are expected to match it right after
    // construction. The model works through plain pointers to the store and the defaults, so it
    // must not outlive the fixture.
    std::unique_ptr<AccessStepModel> step()
    {
        return std::make_unique<AccessStepModel>(store.get(), audio, &saved.defaults);
    }

    std::unique_ptr<MeetingStore> store = open();
    std::shared_ptr<FakeAudioAccess> audio = std::make_shared<FakeAudioAccess>();
    kolvi::testing::SavedDefaults saved;
};

struct RowsCase {
    const char *name;
    // The last flag is meetingAudioAllowed. In the rows where the flag before it is false, meeting
    // audio reads NotAvailable and the detail asks for a sound output.
    AudioAccessState state;
    MicrophoneControl microphone;
    MeetingAudioControl meetingAudio;
    QString detail;
    bool skip;
    // Follows the microphone alone: NoOutput may continue without meeting audio, while NoInput may
    // not, although meeting audio is allowed.
    bool canContinue;
};

// The base fixture takes no parameter, so WithParamInterface adds GetParam() to it.
class AccessStepRows : public AccessStepModelTest, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(AccessStepRows, OfferWhatTheServerAllows)
{
    const RowsCase &c = GetParam();
    audio->state = c.state;
    const auto model = step();
    EXPECT_EQ(model->microphoneControl(), c.microphone);
    EXPECT_EQ(model->meetingAudioControl(), c.meetingAudio);
    EXPECT_EQ(model->meetingAudioDetail(), c.detail);
    EXPECT_EQ(model->showsSkip(), c.skip);
    EXPECT_EQ(model->canContinue(), c.canContinue);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, AccessStepRows,
    ::testing::Values(
        RowsCase{"Everything", {Microphone::Authorized, true, true}, MicrophoneControl::Allowed,
                 MeetingAudioControl::Allowed, everyoneElse, false, true},
        RowsCase{"NoInput", {Microphone::Denied, true, true}, MicrophoneControl::OpenSettings,
                 MeetingAudioControl::Allowed, everyoneElse, false, false},
        RowsCase{"Restricted", {Microphone::Restricted, true, true}, MicrophoneControl::OpenSettings,
                 MeetingAudioControl::Allowed, everyoneElse, false, false},
        RowsCase{"NotAskedYet", {Microphone::NotDetermined, true, false}, MicrophoneControl::Allow,
                 MeetingAudioControl::Allow, everyoneElse, true, false},
        RowsCase{"NoOutput", {Microphone::Authorized, false, false}, MicrophoneControl::Allowed,
                 MeetingAudioControl::NotAvailable, needsOutput, false, true},
        RowsCase{"NoServer", {Microphone::Denied, false, false}, MicrophoneControl::OpenSettings,
                 MeetingAudioControl::NotAvailable, needsOutput, false, false}),
    [](const ::testing::TestParamInfo<RowsCase> &entry) { return std::string(entry.param.name); });

TEST_F(AccessStepModelTest, AMicrophoneAllowedWhileAwayShowsOnReturn)
{
    audio->state = {Microphone::Denied, true, true};
    const auto model = step();
    model->openMicrophoneSettings();
    EXPECT_EQ(audio->openedPages(), std::vector{SoundSettingsPage::Input});
    EXPECT_FALSE(model->canContinue());

    audio->state.microphone = Microphone::Authorized;
    model->refresh();
    EXPECT_EQ(model->microphoneControl(), MicrophoneControl::Allowed);
    EXPECT_TRUE(model->canContinue());
}

TEST_F(AccessStepModelTest, AllowingTheMicrophoneShowsTheAnswer)
{
    audio->state = {Microphone::NotDetermined, true, true};
    const auto model = step();
    // Changed after construction, so the model meets the denial as the answer to its request. The
    // fake answers within the call, so no wait is needed.
    audio->state.microphone = Microphone::Denied;
    model->requestMicrophone();
    EXPECT_EQ(model->microphoneControl(), MicrophoneControl::OpenSettings);
    EXPECT_FALSE(model->canContinue());
}

TEST_F(AccessStepModelTest, MeetingAudioNotYetEffectiveOffersARestartUntilItIs)
{
    audio->state = {Microphone::Authorized, true, false};
    const auto model = step();
    // Meeting audio is still not allowed after the request, so the model opens the output settings
    // and offers a restart. The same two flags give Allow in the NotAskedYet row, where nothing
    // was requested.
    model->requestMeetingAudio();
    EXPECT_EQ(audio->openedPages(), std::vector{SoundSettingsPage::Output});
    EXPECT_EQ(model->meetingAudioControl(), MeetingAudioControl::RestartPrompt);
    EXPECT_EQ(model->restartHelp(), QStringLiteral("The system applies this permission after the app restarts. "
                                                   "Setup continues where you left off."));

    // Back in the application, still not allowed: the prompt stays.
    model->refresh();
    EXPECT_EQ(model->meetingAudioControl(), MeetingAudioControl::RestartPrompt);
    // Allowed at last.
    audio->state.meetingAudioAllowed = true;
    model->refresh();
    EXPECT_EQ(model->meetingAudioControl(), MeetingAudioControl::Allowed);
}

TEST_F(AccessStepModelTest, MeetingAudioAllowedByTheRequestOpensNothing)
{
    audio->state = {Microphone::Authorized, true, false};
    const auto model = step();
    // Allowed after construction but before the request, so the model finds access granted when it
    // asks and needs no settings page.
    audio->state.meetingAudioAllowed = true;
    model->requestMeetingAudio();
    EXPECT_TRUE(audio->openedPages().empty());
    EXPECT_EQ(model->meetingAudioControl(), MeetingAudioControl::Allowed);
}

TEST_F(AccessStepModelTest, SkippingMeetingAudioSavesMicrophoneOnlyAndChangesNothingElse)
{
    audio->state = {Microphone::Authorized, true, false};
    const auto model = step();
    // The store must start in Meeting mode, or the check for Microphone below would prove nothing.
    ASSERT_EQ(store->captureMode(), CaptureMode::Meeting);
    model->skipMeetingAudio();
    EXPECT_EQ(store->captureMode(), CaptureMode::Microphone);
    // Comparing the whole list shows that this was the one default saved.
    EXPECT_EQ(saved.changes, QStringList{QStringLiteral("CaptureMode=Microphone only")});
    EXPECT_TRUE(model->showsSkip());
    EXPECT_EQ(model->meetingAudioControl(), MeetingAudioControl::Allow);
}

} // namespace
