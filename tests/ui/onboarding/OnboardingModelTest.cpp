// The first-run flow: which page shows for the saved step, what each action
// saves, and the speech engine started by "Get started".

#include "FakeAudioAccess.h"
#include "OnboardingModel.h"
#include "EnginesOff.h"
#include "SavedDefaults.h"
#include "store/StoreFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kolvi;

namespace {

// Drives OnboardingModel with the fixture's store, a supervisor whose engines are off, fake audio
// access and recorded defaults. The saved step picks the page when flow() builds the model, so a
// test that needs another page saves it first. Actions then change the page and append to
// saved.changes, whose entries are compared as text. The access step exists while its page shows
// and is null on the welcome page.
class OnboardingModelTest : public kolvi::testing::StoreFixture {
protected:
    // Runs after the members are initialised, so audio is already set. A test that needs less
    // access changes the state before calling flow().
    OnboardingModelTest()
    {
        audio->state = {AudioAccessState::Microphone::Authorized, true, true};
    }

    std::unique_ptr<OnboardingModel> flow()
    {
        return std::make_unique<OnboardingModel>(store.get(), engines.get(), audio, &saved.defaults);
    }

    std::unique_ptr<MeetingStore> store = open();
    std::unique_ptr<EngineSupervisor> engines = kolvi::testing::enginesOff();
    std::shared_ptr<FakeAudioAccess> audio = std::make_shared<FakeAudioAccess>();
    kolvi::testing::SavedDefaults saved;
};

TEST_F(OnboardingModelTest, TheSavedStepChoosesThePage)
{
    // Of these steps only 0 leads to the welcome page; 1, 2 and even -1 lead to the access step.
    for (const auto &[step, welcome] : {std::pair{0, true}, std::pair{1, false}, std::pair{2, false},
                                        std::pair{-1, false}}) {
        saved.defaults.setOnboardingStep(step);
        // Setting the step is itself recorded, so clear the list to leave just what the model
        // saves.
        saved.changes.clear();
        const auto model = flow();
        EXPECT_EQ(model->showsWelcome(), welcome) << step;
        EXPECT_EQ(model->accessStep() != nullptr, !welcome) << step;
    }
    // Showing a page saves nothing.
    EXPECT_TRUE(saved.changes.isEmpty());
}

TEST_F(OnboardingModelTest, GetStartedSavesTheStepAndStartsTheSpeechEngine)
{
    const auto model = flow();
    QSignalSpy changed(model.get(), &OnboardingModel::stepChanged);
    model->getStarted();
    EXPECT_EQ(saved.changes, QStringList{QStringLiteral("OnboardingStep=1")});
    EXPECT_FALSE(model->showsWelcome());
    ASSERT_NE(model->accessStep(), nullptr);
    EXPECT_EQ(changed.count(), 1);
    // The page changed at once; the engine start ends later (engines are off
    // here, so it ends with the engine off).
    ASSERT_TRUE(kolvi::testing::waitUntil([&] { return engines->speech().is(EngineState::Kind::Stopped); },
                                   std::chrono::seconds(10)));
}

TEST_F(OnboardingModelTest, FinishingMarksTheFlowDoneAndStartsOverNextTime)
{
    saved.defaults.setOnboardingStep(1);
    saved.changes.clear();
    const auto model = flow();
    QSignalSpy finished(model.get(), &OnboardingModel::finished);
    model->finish();
    // The order counts: done is saved before the step returns to 0. The outer parentheses keep the
    // comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(saved.changes, (QStringList{QStringLiteral("OnboardingDone=1"), QStringLiteral("OnboardingStep=0")}));
    EXPECT_TRUE(saved.defaults.onboardingDone());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(model->showsWelcome());
    EXPECT_EQ(model->accessStep(), nullptr);
}

TEST_F(OnboardingModelTest, BackReturnsToTheWelcomeAndTheNextShowingStartsFresh)
{
    audio->state.meetingAudioAllowed = false;
    const auto model = flow();
    model->getStarted();
    // This pointer belongs to the first showing and is not used after back().
    AccessStepModel *first = model->accessStep();
    first->requestMeetingAudio();
    ASSERT_TRUE(first->meetingAudioRequested());

    model->back();
    // Looks at the last entry because getStarted() has already saved step 1.
    EXPECT_EQ(saved.changes.last(), QStringLiteral("OnboardingStep=0"));
    EXPECT_TRUE(model->showsWelcome());
    EXPECT_FALSE(saved.defaults.onboardingDone());

    model->getStarted();
    ASSERT_NE(model->accessStep(), nullptr);
    EXPECT_FALSE(model->accessStep()->meetingAudioRequested());
}

TEST_F(OnboardingModelTest, TheThirdPointFollowsWhetherNotesAreOffered)
{
    const auto model = flow();
    // No engine files here: no notes.
    EXPECT_EQ(model->thirdPoint(), QStringLiteral("Keeps the audio so you can replay any moment"));
    QSignalSpy changed(model.get(), &OnboardingModel::thirdPointChanged);
    // Makes the supervisor offer notes. The new text is expected as soon as the call returns, with
    // no wait.
    engines->previewNotesDownload(QStringLiteral("downloading"));
    EXPECT_EQ(model->thirdPoint(), QStringLiteral("Drafts notes that link back to the exact words"));
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(model->brandNote(), QStringLiteral("Recordings stay on your computer. No account needed."));
}

} // namespace
