#include "PlatformTexts.h"

#include <iterator>

namespace kolvi {
namespace {

struct Entry {
    PlatformText text;
    const char16_t *sentence; // %1 stands for the application's name, %2 for a number
};

// The one table of the sentences worded for Linux desktops.
constexpr Entry table[] = {
    {PlatformText::MicrophoneAccess,
     u"Microphone access is needed to record. Check that the sound server (PulseAudio or PipeWire) lets %1 "
     u"record, and pick a microphone in your desktop's Settings \u2192 Sound \u2192 Input."},
    {PlatformText::MeetingAudioUnsupported,
     u"Meeting audio capture requires a sound output (PulseAudio or PipeWire). Microphone-only recording remains "
     u"available."},
    {PlatformText::MeetingAudioUnavailable,
     u"Meeting audio isn't available yet. Check that the sound server (PulseAudio or PipeWire) lets %1 record the "
     u"output chosen in your desktop's Settings \u203A Sound \u203A Output, then quit and reopen %1."},
    {PlatformText::NotesNeedCapableComputer,
     u"Notes need a faster computer. This computer can still record and transcribe."},
    {PlatformText::ConnectorKeyUnreadable, u"Could not read the Composio key from the keyring (%2)."},
    {PlatformText::ConnectorKeyNotSaved, u"Could not save the Composio key in the keyring (%2)."},
    {PlatformText::ConnectorKeyMissing,
     u"Add your Composio project API key in Settings. It stays in this computer\u2019s keyring."},
    {PlatformText::MicrophoneOnlyFallback,
     u"Recording your microphone only. To also record the other people in the call, check that the sound server "
     u"(PulseAudio or PipeWire) lets %1 record the output chosen in your desktop's Settings \u203A Sound \u203A "
     u"Output, then quit and reopen %1."},
    {PlatformText::CalendarConnectCard,
     u"Kolvi reads the calendars already on this computer, like Google, Outlook or Nextcloud. It reminds you a "
     u"minute before each call and suggests names from the invite. Your calendar stays on this computer."},
    {PlatformText::CalendarSettingsCaption,
     u"Kolvi reads the calendars already on this computer, like Google, Outlook or Nextcloud. To add one, use your "
     u"desktop's Settings \u203A Online Accounts. Your calendar stays on this computer."},
    {PlatformText::CalendarAccountsButton, u"Open Online Accounts"},
    {PlatformText::ReminderNotificationsOff,
     u"Notifications for Kolvi are off, so reminders won't appear. Turn them on in your desktop's Settings "
     u"\u203A Notifications."},
    {PlatformText::RecordingsStayLocal, u"Recordings stay on this computer."},
};

QString sentence(PlatformText text)
{
    for (const Entry &entry : table) {
        if (entry.text == text)
            return QString::fromUtf16(entry.sentence);
    }
    return {};
}

// The application's name in place of %1, when the sentence names it.
QString withName(const QString &sentence, const QString &appName)
{
    return sentence.contains(QStringLiteral("%1")) ? sentence.arg(appName) : sentence;
}

} // namespace

DesktopSettingsCommand desktopSettingsCommand(DesktopSettingsPage page)
{
    switch (page) {
    case DesktopSettingsPage::OnlineAccounts:
        return {QStringLiteral("gnome-control-center"), {QStringLiteral("online-accounts")}};
    }
    return {};
}

QString platformText(PlatformText text, const QString &appName)
{
    return withName(sentence(text), appName);
}

QString platformText(PlatformText text, qint64 number)
{
    // The number first, so that a name holding "%2" stays as it is.
    return withName(sentence(text).replace(QStringLiteral("%2"), QString::number(number)), AppInfo::name());
}

} // namespace kolvi
