#pragma once

#include "notes/MeetingViewModel.h"
#include "notes/WriteNotesState.h"

#include <QCoroTask>

namespace kolvi {

// The write-notes control of one meeting: what it shows (WriteNotesState
// over the store and the engines) and its action, which starts the notes
// engine when it does not answer yet (downloading the notes model when
// needed) and then asks the store for a draft.
class WriteNotesButtonModel : public MeetingViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(bool hintIsFailure READ hintIsFailure NOTIFY changed)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY changed)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString progressDetail READ progressDetail NOTIFY changed)

public:
    explicit WriteNotesButtonModel(QObject *parent = nullptr);

    const WriteNotesState &state() const { return m_state; }
    QString label() const { return m_state.label; }
    bool enabled() const { return !m_state.disabledReason; }
    QString hint() const { return m_state.hint.value_or(QString()); }
    bool hintIsFailure() const { return m_state.hintIsFailure; }
    QString tooltip() const { return m_state.tooltip; }
    bool showsProgress() const { return m_state.progress.has_value(); }
    double progress() const { return m_state.progress.value_or(0.0); }
    QString progressDetail() const { return m_state.progressDetail.value_or(QString()); }

    // The button's action; nothing while it is disabled. Returns at once.
    Q_INVOKABLE void press();
    // The same, for callers that wait for it to end.
    QCoro::Task<> pressAsync();

Q_SIGNALS:
    void changed();

protected:
    void update() override;
    void follow(MeetingStore &store) override;

private:
    static QCoro::Task<> write(QPointer<MeetingStore> store, QPointer<EngineSupervisor> engines, QUuid meetingID);

    WriteNotesState m_state;
};

} // namespace kolvi
