/*
 * Runs the first run's steps, where 0 is the welcome and any other value the access step. The step
 * is saved in the defaults, so a later run resumes there. setStep() is the path for changes after
 * construction: it saves the step, creates or drops the access model and then emits stepChanged().
 */
#include "OnboardingModel.h"

#include "PlatformTexts.h"
#include "UserDefaults.h"
#include "engines/EngineSupervisor.h"
#include "store/MeetingStore.h"

namespace kolvi {

OnboardingModel::OnboardingModel(MeetingStore *store, EngineSupervisor *engines, std::shared_ptr<AudioAccess> access,
                                 UserDefaults *defaults, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_engines(engines)
    , m_access(std::move(access))
    , m_defaults(defaults)
    , m_engineStrip(new EngineStripModel(engines, this))
{
    // Whether notes are offered follows the notes engine and its model too.
    for (auto changed : {&EngineSupervisor::statusChanged, &EngineSupervisor::notesChanged,
                         &EngineSupervisor::notesModelChanged})
        connect(engines, changed, this, &OnboardingModel::thirdPointChanged);
    // Not through setStep(): showing the saved step writes nothing.
    m_step = defaults ? defaults->onboardingStep() : 0;
    // A resumed access step needs its model here, since setStep() is bypassed.
    if (m_step != 0)
        m_accessStep = new AccessStepModel(m_store, m_access, m_defaults, this);
}

QString OnboardingModel::thirdPoint() const
{
    if (m_engines && m_engines->notesAvailable())
        return QStringLiteral("Drafts notes that link back to the exact words");
    return QStringLiteral("Keeps the audio so you can replay any moment");
}

QString OnboardingModel::brandNote()
{
    return platformText(PlatformText::RecordingsStayOnComputer);
}

void OnboardingModel::getStarted()
{
    setStep(1);
    if (m_engines)
        m_engines->startSpeech();
}

void OnboardingModel::back()
{
    setStep(0);
}

void OnboardingModel::finish()
{
    // Saved before finished() goes out, so its receivers already find the flag set.
    if (m_defaults)
        m_defaults->setOnboardingDone(true);
    setStep(0);
    Q_EMIT finished();
}

void OnboardingModel::applicationActivated()
{
    if (m_accessStep)
        m_accessStep->refresh();
}

void OnboardingModel::setStep(int step)
{
    // Written even when the step stays the same.
    if (m_defaults)
        m_defaults->setOnboardingStep(step);
    if (step == m_step)
        return;
    // Only crossing 0 replaces the model: 0 to 1 creates one, 1 to 0 drops it, and 1 to 2 would
    // keep it.
    const bool wasWelcome = m_step == 0;
    m_step = step;
    // Each showing of the access step starts from fresh answers.
    if (wasWelcome != (step == 0)) {
        // Deletion waits for the event loop, so a call still running on the old model can return
        // first.
        if (m_accessStep)
            m_accessStep->deleteLater();
        m_accessStep = step == 0 ? nullptr
                                 : new AccessStepModel(m_store, m_access, m_defaults, this);
    }
    Q_EMIT stepChanged();
}

} // namespace kolvi
