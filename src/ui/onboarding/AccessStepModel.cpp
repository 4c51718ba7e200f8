/*
 * Asks the sound server about access and turns its answers into the controls, texts and flags of
 * the two rows. A question runs as a coroutine: checkAndApply() waits for check(), then apply()
 * merges the answer into m_state and emits accessChanged(). Until the first answer sets m_checked,
 * both controls are None and neither skipping nor continuing is offered.
 */
#include "AccessStepModel.h"

#include "PlatformTexts.h"
#include "UserDefaults.h"
#include "audio/CaptureMode.h"
#include "store/MeetingStore.h"

namespace kolvi {

AccessStepModel::AccessStepModel(MeetingStore *store, std::shared_ptr<AudioAccess> access,
                                 UserDefaults *defaults, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_access(std::move(access))
    , m_defaults(defaults)
{
    refresh();
}

AccessStepModel::MicrophoneControl AccessStepModel::microphoneControl() const
{
    if (!m_checked)
        return MicrophoneControl::None;
    switch (m_state.microphone) {
    case Microphone::NotDetermined:
        return MicrophoneControl::Allow;
    case Microphone::Authorized:
        return MicrophoneControl::Allowed;
    case Microphone::Restricted:
    case Microphone::Denied:
        break;
    }
    // Restricted and Denied share this control.
    return MicrophoneControl::OpenSettings;
}

AccessStepModel::MeetingAudioControl AccessStepModel::meetingAudioControl() const
{
    if (!m_checked)
        return MeetingAudioControl::None;
    if (!m_state.meetingAudioSupported)
        return MeetingAudioControl::NotAvailable;
    // Tested before the request flag, so the restart prompt gives way to the "Allowed" mark once
    // an answer reports access.
    if (m_state.meetingAudioAllowed)
        return MeetingAudioControl::Allowed;
    if (m_meetingAudioRequested)
        return MeetingAudioControl::RestartPrompt;
    return MeetingAudioControl::Allow;
}

QString AccessStepModel::meetingAudioDetail() const
{
    // Until the server answered, the row says what it is for.
    if (m_checked && !m_state.meetingAudioSupported)
        return platformText(PlatformText::MeetingAudioNeedsOutput);
    return QStringLiteral("Everyone else in the call");
}

bool AccessStepModel::showsSkip() const
{
    return m_checked && m_state.meetingAudioSupported && !m_state.meetingAudioAllowed;
}

bool AccessStepModel::canContinue() const
{
    return m_checked && m_state.microphone == Microphone::Authorized;
}

QString AccessStepModel::openSettingsText()
{
    return platformText(PlatformText::OpenSoundSettings);
}

QString AccessStepModel::restartHelp()
{
    return platformText(PlatformText::RestartAppHelp);
}

void AccessStepModel::refresh()
{
    checkAndApply(Apply::All);
}

void AccessStepModel::requestMicrophone()
{
    checkAndApply(Apply::Microphone);
}

void AccessStepModel::openMicrophoneSettings()
{
    m_access->openSoundSettings(SoundSettingsPage::Input);
}

void AccessStepModel::requestMeetingAudio()
{
    meetingAudioRequest();
}

void AccessStepModel::skipMeetingAudio()
{
    // The store takes the mode for this run and the defaults keep it for later ones; if one is
    // gone, the other is still set.
    if (m_store)
        m_store->setCaptureMode(CaptureMode::Microphone);
    if (m_defaults)
        m_defaults->setCaptureMode(CaptureModes::rawValue(CaptureMode::Microphone));
}

void AccessStepModel::relaunch()
{
    Q_EMIT relaunchRequested();
}

QCoro::Task<> AccessStepModel::checkAndApply(Apply what)
{
    // The model can be destroyed during the wait, so the members are touched again only if self is
    // still set. The local shared pointer keeps the access object alive until check() has
    // answered.
    QPointer<AccessStepModel> self(this);
    const std::shared_ptr<AudioAccess> access = m_access;
    const AudioAccessState state = co_await access->check();
    if (self)
        apply(state, what);
}

QCoro::Task<> AccessStepModel::meetingAudioRequest()
{
    QPointer<AccessStepModel> self(this);
    // Set and announced before the wait, so a supported row not yet allowed changes to the restart
    // prompt at once. Nothing resets it during the model's life.
    m_meetingAudioRequested = true;
    Q_EMIT accessChanged();
    const std::shared_ptr<AudioAccess> access = m_access;
    const AudioAccessState asked = co_await access->check();
    if (!self)
        co_return;
    // The first answer only decides whether the settings open; the row shows the result of the
    // second check below.
    if (!asked.meetingAudioAllowed)
        access->openSoundSettings(SoundSettingsPage::Output);
    co_await checkAndApply(Apply::MeetingAudio);
}

void AccessStepModel::apply(const AudioAccessState &state, Apply what)
{
    // Each question sets its own row; the first answer fills both.
    if (what == Apply::All || !m_checked) {
        m_state = state;
    } else if (what == Apply::Microphone) {
        // An answer to the microphone's question leaves the meeting-audio row alone, even if it
        // reports a change there; refresh() picks that up.
        m_state.microphone = state.microphone;
    } else {
        m_state.meetingAudioSupported = state.meetingAudioSupported;
        m_state.meetingAudioAllowed = state.meetingAudioAllowed;
    }
    // Set after the merge, because the test above needs the old value to recognise the first
    // answer.
    m_checked = true;
    Q_EMIT accessChanged();
}

} // namespace kolvi
