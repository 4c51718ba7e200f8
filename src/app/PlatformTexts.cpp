/*
 * Turns a PlatformText constant into the finished sentence for the user, and a desktop settings
 * page into the program and arguments that open it. Both platformText() overloads take the same
 * path: sentence() finds the raw wording in the constant table, then withName() puts the
 * application's name in place of %1. The overload with a number fills %2 between those two steps.
 * The table never changes and a new QString is built on each call, so nothing is remembered
 * between calls.
 */
#include "PlatformTexts.h"

#include <iterator>

namespace kolvi {
namespace {

struct Entry {
    // The search key. Nothing here checks at compile time that a constant has a row, so a new
    // PlatformText value needs one added to the table by hand.
    PlatformText text;
    // Must end in a null character, as literals do, because sentence() passes no length to
    // fromUtf16().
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
    {PlatformText::NotesNeedServer,
     u"Notes need a local notes server. This computer can still record and transcribe. See Settings \u203A "
     u"Engines."},
    {PlatformText::NotesServerHowTo,
     u"Notes need llama.cpp's llama-server: put it in a notes-engine folder of the engine files above, choose a "
     u"developer folder with Choose\u2026, or start your own on port 17864 (scripts/start-notes.sh)."},
    {PlatformText::ConnectorKeyUnreadable, u"Could not read the Composio key from the keyring (%2)."},
    {PlatformText::ConnectorKeyNotSaved, u"Could not save the Composio key in the keyring (%2)."},
    {PlatformText::ConnectorKeyMissing,
     u"Add your Composio project API key in Settings. It stays in this computer\u2019s keyring."},
    {PlatformText::ConnectorKeyUnsendable,
     u"The Composio project API key in this computer\u2019s keyring has characters that cannot be sent. Enter the "
     u"key again in Settings."},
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
    {PlatformText::RecordingsStayOnComputer, u"Recordings stay on your computer. No account needed."},
    {PlatformText::MeetingAudioNeedsOutput, u"Needs a sound output (PulseAudio or PipeWire)"},
    {PlatformText::OpenSoundSettings, u"Open Sound settings"},
    {PlatformText::RestartAppHelp,
     u"The system applies this permission after the app restarts. Setup continues where you left off."},
    {PlatformText::SpeechModelDownloadNote,
     u"One time only. Transcripts are made on this computer, so nothing you record is uploaded."},
    {PlatformText::SlowTranscriptsTitle, u"Transcripts will be slow on this computer"},
    {PlatformText::SlowComputerTitle, u"This computer is too slow for live transcripts"},
    {PlatformText::SlowTranscriptsDetail,
     u"Recording works normally. Live transcripts need a faster processor and will fall behind here; the full "
     u"transcript finishes after the meeting."},
    {PlatformText::FastModeCrashed,
     u"The fast mode crashed on this computer once, so transcripts switched to the slower processor mode."},
    {PlatformText::ShowInFileManager, u"Show in File Manager"},
    {PlatformText::DeletedMeetingsErased,
     u"Deleted meetings stay in Recently deleted for 30 days, then their audio, transcript and notes are erased "
     u"from this computer."},
    {PlatformText::CalendarScopeNote,
     u". End date is exclusive. Times below use this computer\u2019s time zone. All-day dates retain their calendar "
     u"date."},
    {PlatformText::ConnectorKeyNote,
     u"The key is saved in this computer\u2019s keyring. OAuth credentials stay with Composio; audio stays local."},
    {PlatformText::AudioSavedLocally, u"Saved on this computer"},
    {PlatformText::DraftNotesLocally, u"Draft a summary, decisions and to-dos on this computer"},
    {PlatformText::DraftWrittenLocally, u"Draft written on this computer \u00B7 review before sharing"},
    {PlatformText::NotesSavedLocally, u"Saved on this computer."},
    {PlatformText::CallNotHeard,
     u"You've been talking, but nothing has come from the call for 30 seconds. If the other person is speaking, "
     u"their side isn't being recorded: check that the call's sound plays on the output chosen in your desktop's "
     u"Settings \u203A Sound \u203A Output, and that the sound server (PulseAudio or PipeWire) lets %1 record it."},
    {PlatformText::LibraryStoredHere, u"stored on this computer"},
    {PlatformText::RecentlyDeletedNote,
     u"Deleted meetings stay here for 30 days. After that, their audio, transcript and notes are erased from this "
     u"computer."},
    {PlatformText::EraseConfirmation,
     u"Their audio, transcripts and notes will be removed from this computer. This can\u2019t be undone."},
};

// Returns the wording with its markers still in place. Rows are found by key, not by position, so
// they may stand in any order; if a constant had two rows, the first would win.
QString sentence(PlatformText text)
{
    for (const Entry &entry : table) {
        if (entry.text == text)
            return QString::fromUtf16(entry.sentence);
    }
    // A constant without a row gives a null QString, which passes through the later replacements
    // unchanged: the caller gets an empty text and no error.
    return {};
}

// The application's name in place of %1, when the sentence names it.
QString withName(const QString &sentence, const QString &appName)
{
    // arg() fills the lowest-numbered marker it finds, whatever its number. Without the test, a
    // sentence holding only %2, such as the one for ConnectorKeyNotSaved, would get the name where
    // the number belongs. One arg() call replaces every %1, so a sentence that names the
    // application twice needs no second call.
    return sentence.contains(QStringLiteral("%1")) ? sentence.arg(appName) : sentence;
}

} // namespace

DesktopSettingsCommand desktopSettingsCommand(DesktopSettingsPage page)
{
    // Without a default label, a compiler with switch warnings on can report a page that has no
    // case.
    switch (page) {
    case DesktopSettingsPage::OnlineAccounts:
        return {QStringLiteral("gnome-control-center"), {QStringLiteral("online-accounts")}};
    }
    // Reached only by a value without a case; the empty program means there is nothing to start.
    return {};
}

QString platformText(PlatformText text, const QString &appName)
{
    // A sentence with %2 comes back from here with that marker still visible, so the ones that
    // carry an error number need the other overload.
    return withName(sentence(text), appName);
}

// Uses replace() because arg() would pick %1 first in a sentence with both markers. For
// ConnectorKeyNotSaved and 5, "(%2)" becomes "(5)"; withName() then finds no %1 and returns the
// text as it is.
QString platformText(PlatformText text, qint64 number)
{
    // The number first, so that a name holding "%2" stays as it is.
    return withName(sentence(text).replace(QStringLiteral("%2"), QString::number(number)), AppInfo::name());
}

} // namespace kolvi
