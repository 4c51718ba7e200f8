#include "OnboardingModel.h"

#include "PlatformTexts.h"
#include "engines/EngineSupervisor.h"
#include "store/MeetingStore.h"

namespace kolvi {

OnboardingModel::OnboardingModel(MeetingStore *store, EngineSupervisor *engines, std::shared_ptr<AudioAccess> access,
                                 Defaults defaults, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_engines(engines)
    , m_access(std::move(access))
    , m_defaults(std::move(defaults))
    , m_engineStrip(new EngineStripModel(engines, this))
{
    // Whether notes are offered follows the notes engine and its model too.
    for (auto changed : {&EngineSupervisor::statusChanged, &EngineSupervisor::notesChanged,
                         &EngineSupervisor::notesModelChanged})
        connect(engines, changed, this, &OnboardingModel::thirdPointChanged);
    const int saved = m_defaults.step ? m_defaults.step() : 0;
    // Not through setStep(): showing the saved step writes nothing.
    m_step = saved;
    if (m_step != 0)
        m_accessStep = new AccessStepModel(m_store, m_access, m_defaults.setCaptureMode, this);
}

QString OnboardingModel::thirdPoint() const
{
    if (m_engines && m_engines->notesAvailable())
        return QStringLiteral("Drafts notes that link back to the exact words");
    return QStringLiteral("Keeps the audio so you can replay any moment");
}

QString OnboardingModel::brandNote()
{
    return platformText(PlatformText::RecordingsStayLocal);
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
    if (m_defaults.setDone)
        m_defaults.setDone(true);
    setStep(0);
    Q_EMIT finished();
}

void OnboardingModel::setStep(int step)
{
    if (m_defaults.setStep)
        m_defaults.setStep(step);
    if (step == m_step)
        return;
    const bool wasWelcome = m_step == 0;
    m_step = step;
    // Each showing of the access step starts from fresh answers.
    if (wasWelcome != (step == 0)) {
        if (m_accessStep)
            m_accessStep->deleteLater();
        m_accessStep = step == 0 ? nullptr
                                 : new AccessStepModel(m_store, m_access, m_defaults.setCaptureMode, this);
    }
    Q_EMIT stepChanged();
}

} // namespace kolvi
