// The first-run flow: which page shows for the saved step, what each action
// saves, and the speech engine started by "Get started".

#include "FakeAudioAccess.h"
#include "OnboardingModel.h"
#include "EnginesOff.h"
#include "store/StoreFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kolvi;

namespace {

// The saved settings, with every write in order.
struct SavedDefaults {
    int step = 0;
    bool done = false;
    QStringList writes;

    OnboardingModel::Defaults defaults()
    {
        return {[this] { return step; },
                [this](int value) {
                    step = value;
                    writes.append(QStringLiteral("OnboardingStep=%1").arg(value));
                },
                [this](bool value) {
                    done = value;
                    writes.append(QStringLiteral("OnboardingDone=%1").arg(value));
                },
                [this](const QString &raw) { writes.append(QStringLiteral("CaptureMode=") + raw); }};
    }
};

class OnboardingModelTest : public kolvi::testing::StoreFixture {
protected:
    OnboardingModelTest()
    {
        audio->state = {AudioAccessState::Microphone::Authorized, true, true};
    }

    std::unique_ptr<OnboardingModel> flow()
    {
        return std::make_unique<OnboardingModel>(store.get(), engines.get(), audio, saved.defaults());
    }

    std::unique_ptr<MeetingStore> store = open();
    std::unique_ptr<EngineSupervisor> engines = kolvi::testing::enginesOff();
    std::shared_ptr<FakeAudioAccess> audio = std::make_shared<FakeAudioAccess>();
    SavedDefaults saved;
};

TEST_F(OnboardingModelTest, TheSavedStepChoosesThePage)
{
    for (const auto &[step, welcome] : {std::pair{0, true}, std::pair{1, false}, std::pair{2, false},
                                        std::pair{-1, false}}) {
        saved.step = step;
        const auto model = flow();
        EXPECT_EQ(model->showsWelcome(), welcome) << step;
        EXPECT_EQ(model->accessStep() != nullptr, !welcome) << step;
    }
    // Showing a page saves nothing.
    EXPECT_TRUE(saved.writes.isEmpty());
}

TEST_F(OnboardingModelTest, GetStartedSavesTheStepAndStartsTheSpeechEngine)
{
    const auto model = flow();
    QSignalSpy changed(model.get(), &OnboardingModel::stepChanged);
    model->getStarted();
    EXPECT_EQ(saved.writes, QStringList{QStringLiteral("OnboardingStep=1")});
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
    saved.step = 1;
    const auto model = flow();
    QSignalSpy finished(model.get(), &OnboardingModel::finished);
    model->finish();
    EXPECT_EQ(saved.writes, (QStringList{QStringLiteral("OnboardingDone=1"), QStringLiteral("OnboardingStep=0")}));
    EXPECT_TRUE(saved.done);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(model->showsWelcome());
    EXPECT_EQ(model->accessStep(), nullptr);
}

TEST_F(OnboardingModelTest, BackReturnsToTheWelcomeAndTheNextShowingStartsFresh)
{
    audio->state.meetingAudioAllowed = false;
    const auto model = flow();
    model->getStarted();
    AccessStepModel *first = model->accessStep();
    first->requestMeetingAudio();
    ASSERT_TRUE(first->meetingAudioRequested());

    model->back();
    EXPECT_EQ(saved.writes.last(), QStringLiteral("OnboardingStep=0"));
    EXPECT_TRUE(model->showsWelcome());
    EXPECT_FALSE(saved.done);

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
    engines->previewNotesDownload(QStringLiteral("downloading"));
    EXPECT_EQ(model->thirdPoint(), QStringLiteral("Drafts notes that link back to the exact words"));
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(model->brandNote(), QStringLiteral("Recordings stay on your computer. No account needed."));
}

} // namespace
