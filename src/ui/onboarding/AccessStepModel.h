#pragma once

#include "AudioAccess.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace kolvi {

class MeetingStore;
class UserDefaults;

// The first run's access step: whether the microphone and the meeting audio
// can be recorded, what each row offers, the skip of meeting audio and
// whether the user may continue. Each showing of the step has a fresh model.
// Main thread.
//
// The access answers come from the sound server (AudioAccess::check()): one
// when the model is made, and one whenever refresh() is called (the
// application became active again), so a microphone plugged in or allowed
// while the user was away shows at once.
class AccessStepModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool checked READ checked NOTIFY accessChanged)
    Q_PROPERTY(kolvi::AccessStepModel::MicrophoneControl microphoneControl READ microphoneControl NOTIFY accessChanged)
    Q_PROPERTY(kolvi::AccessStepModel::MeetingAudioControl meetingAudioControl READ meetingAudioControl NOTIFY
                   accessChanged)
    Q_PROPERTY(QString meetingAudioDetail READ meetingAudioDetail NOTIFY accessChanged)
    Q_PROPERTY(bool showsSkip READ showsSkip NOTIFY accessChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY accessChanged)
    Q_PROPERTY(QString openSettingsText READ openSettingsText CONSTANT)
    Q_PROPERTY(QString restartHelp READ restartHelp CONSTANT)

public:
    using Microphone = AudioAccessState::Microphone;

    // What the microphone row offers on its right.
    enum class MicrophoneControl {
        None,         // no answer from the sound server yet
        Allow,        // "Allow": asks again
        Allowed,      // the "Allowed" mark
        OpenSettings, // "Open Sound settings"
    };
    Q_ENUM(MicrophoneControl)

    // What the meeting-audio row offers on its right.
    enum class MeetingAudioControl {
        None,          // no answer from the sound server yet
        NotAvailable,  // "Not available": the call cannot be recorded here
        Allowed,       // the "Allowed" mark
        RestartPrompt, // "Turned it on?" with "Restart app"
        Allow,         // "Allow"
    };
    Q_ENUM(MeetingAudioControl)

    // `defaults` keeps the capture mode for later runs.
    AccessStepModel(MeetingStore *store, std::shared_ptr<AudioAccess> access, UserDefaults *defaults,
                    QObject *parent = nullptr);

    bool checked() const { return m_checked; }
    Microphone microphone() const { return m_state.microphone; }
    bool meetingAudioSupported() const { return m_state.meetingAudioSupported; }
    bool meetingAudio() const { return m_state.meetingAudioAllowed; }
    bool meetingAudioRequested() const { return m_meetingAudioRequested; }

    MicrophoneControl microphoneControl() const;
    MeetingAudioControl meetingAudioControl() const;
    QString meetingAudioDetail() const;
    // "Just you?" with "Skip meeting audio": while the call can be recorded
    // here but is not allowed.
    bool showsSkip() const;
    // "Continue" works only once the microphone is allowed.
    bool canContinue() const;
    static QString openSettingsText();
    static QString restartHelp();

    // Asks the sound server again (the application became active).
    Q_INVOKABLE void refresh();
    // The microphone's "Allow": asks, then shows the answer.
    Q_INVOKABLE void requestMicrophone();
    // "Open Sound settings" of the microphone row.
    Q_INVOKABLE void openMicrophoneSettings();
    // The meeting audio's "Allow": asks; when that does not allow it, opens the
    // sound settings at the output page; then shows a fresh answer.
    Q_INVOKABLE void requestMeetingAudio();
    // "Skip meeting audio": the next recordings take the microphone only.
    // Nothing else changes.
    Q_INVOKABLE void skipMeetingAudio();
    // "Restart app".
    Q_INVOKABLE void relaunch();

Q_SIGNALS:
    void accessChanged();
    // "Restart app" was pressed: the shell starts a new instance and quits
    // through its normal path.
    void relaunchRequested();

private:
    enum class Apply { All, Microphone, MeetingAudio };
    QCoro::Task<> checkAndApply(Apply what);
    QCoro::Task<> meetingAudioRequest();
    void apply(const AudioAccessState &state, Apply what);

    QPointer<MeetingStore> m_store;
    std::shared_ptr<AudioAccess> m_access;
    QPointer<UserDefaults> m_defaults;
    AudioAccessState m_state;
    bool m_checked = false;
    bool m_meetingAudioRequested = false;
};

} // namespace kolvi
