#pragma once

#include "AccessStepModel.h"
#include "EngineStripModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace kolvi {

class EngineSupervisor;
class MeetingStore;
class UserDefaults;

// The first-run flow: the welcome page (step 0) or the access step (any
// other step), kept in the saved settings "OnboardingStep" and
// "OnboardingDone" so that the flow survives a relaunch. Main thread.
class OnboardingModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(bool showsWelcome READ showsWelcome NOTIFY stepChanged)
    // The access step of this showing; none on the welcome page.
    Q_PROPERTY(kolvi::AccessStepModel *accessStep READ accessStep NOTIFY stepChanged)
    Q_PROPERTY(kolvi::EngineStripModel *engineStrip READ engineStrip CONSTANT)
    Q_PROPERTY(QString thirdPoint READ thirdPoint NOTIFY thirdPointChanged)
    Q_PROPERTY(QString brandNote READ brandNote CONSTANT)

public:
    // `defaults` holds the flow's step and completion, written at once.
    OnboardingModel(MeetingStore *store, EngineSupervisor *engines, std::shared_ptr<AudioAccess> access,
                    UserDefaults *defaults, QObject *parent = nullptr);

    int step() const { return m_step; }
    bool showsWelcome() const { return m_step == 0; }
    AccessStepModel *accessStep() const { return m_accessStep; }
    EngineStripModel *engineStrip() const { return m_engineStrip; }
    // The welcome page's third point: notes when this computer offers them.
    QString thirdPoint() const;
    static QString brandNote();

    // "Get started": shows the access step and starts the speech engine in
    // the background; nothing waits for it.
    Q_INVOKABLE void getStarted();
    // The access step's "Back".
    Q_INVOKABLE void back();
    // The access step's "Continue": the flow is done and starts at the
    // welcome page when it is shown again.
    Q_INVOKABLE void finish();
    // The user came back to the application: the access step asks the sound
    // server again.
    void applicationActivated();

Q_SIGNALS:
    void stepChanged();
    void thirdPointChanged();
    void finished();

private:
    void setStep(int step);

    QPointer<MeetingStore> m_store;
    QPointer<EngineSupervisor> m_engines;
    std::shared_ptr<AudioAccess> m_access;
    QPointer<UserDefaults> m_defaults;
    int m_step = 0;
    AccessStepModel *m_accessStep = nullptr;
    EngineStripModel *m_engineStrip;
};

} // namespace kolvi
