#pragma once

#include "AppInfo.h"

#include <QString>
#include <QStringList>

namespace kolvi {

// User-facing sentences that send the user to a place of the desktop or the
// sound server. They live in one table (PlatformTexts.cpp) so that every
// such sentence of the application is worded for Linux in one place.
enum class PlatformText {
    // The microphone cannot be recorded (no sound server, access refused, no
    // input). Names the application.
    MicrophoneAccess,
    // The sound server offers no monitor of the default output, so the call
    // cannot be recorded.
    MeetingAudioUnsupported,
    // The default output's monitor cannot be recorded. Names the application
    // twice.
    MeetingAudioUnavailable,
    // Notes are not offered because the computer fails the machine test of
    // the local engines (EngineHost::capable), or in the "intel" preview.
    NotesNeedCapableComputer,
    // Notes are not offered because the application's resource folder has
    // no notes server and none answers on the notes port.
    NotesNeedServer,
    // Settings › Engines: the ways to give the application a notes server.
    NotesServerHowTo,
    // The connector service key could not be read from the keyring. Takes
    // the keyring's error number.
    ConnectorKeyUnreadable,
    // A new connector service key could not be stored in the keyring. Takes
    // the keyring's error number.
    ConnectorKeyNotSaved,
    // No connector service key is stored yet.
    ConnectorKeyMissing,
    // The stored connector service key holds characters (line breaks and
    // other control characters) that cannot be sent in a request.
    ConnectorKeyUnsendable,
    // The call could not be recorded, so a recording runs on the microphone
    // alone. Names the application twice.
    MicrophoneOnlyFallback,
    // The up-next card asks for the calendars: what reading them means.
    CalendarConnectCard,
    // The settings' calendar caption: where calendars are added.
    CalendarSettingsCaption,
    // The settings' button that opens the desktop's calendar accounts
    // (DesktopCalendarStore::openPrivacySettings) while calendar access is off.
    CalendarAccountsButton,
    // Reminders are switched on but the desktop shows none of the
    // application's notifications.
    ReminderNotificationsOff,
    // The sidebar's note that recordings never leave the computer.
    RecordingsStayLocal,
    // The first run's brand panel.
    RecordingsStayOnComputer,
    // The meeting-audio row of the first run while the call cannot be
    // recorded on this computer.
    MeetingAudioNeedsOutput,
    // The button that opens the desktop's sound settings when the microphone
    // cannot be recorded.
    OpenSoundSettings,
    // The help of the first run's "Restart app" button.
    RestartAppHelp,
    // Under the speech model download of the first run.
    SpeechModelDownloadNote,
    // Titles and text of the first run's slow-transcripts card: slow because
    // of the processor-only mode, or because the computer fails the machine
    // test of the local engines.
    SlowTranscriptsTitle,
    SlowComputerTitle,
    SlowTranscriptsDetail,
    // The settings' engines tab after the fast mode crashed.
    FastModeCrashed,
    // Opens a folder in the user's file manager.
    ShowInFileManager,
    // The settings' storage tab.
    DeletedMeetingsErased,
    // Follows the calendar scope in the connections window.
    CalendarScopeNote,
    // Under the key field of the connector settings.
    ConnectorKeyNote,
    // The meeting page: the detail of the saved-audio step, the tooltip of
    // the write-notes button, the header of a notes draft and the personal
    // notes' save status.
    AudioSavedLocally,
    DraftNotesLocally,
    DraftWrittenLocally,
    NotesSavedLocally,
    // The live view's warning while nothing comes from the call. Names the
    // application.
    CallNotHeard,
    // Ends the library's summary line: where the meetings are kept.
    LibraryStoredHere,
    // Under the title of Recently deleted.
    RecentlyDeletedNote,
    // The message of Recently deleted's erase confirmation.
    EraseConfirmation,
};

// A page of the desktop's own settings.
enum class DesktopSettingsPage {
    // The accounts whose calendars the desktop's calendar service reads
    // (GNOME Online Accounts).
    OnlineAccounts,
};

// How a page of the desktop's settings is opened: a program started directly
// (never through a shell) with these arguments. The program is looked up on
// PATH; when it is not there, the page cannot be opened.
struct DesktopSettingsCommand {
    QString program;
    QStringList arguments;
};
DesktopSettingsCommand desktopSettingsCommand(DesktopSettingsPage page);

// The sentence, with `appName` wherever it names the application.
QString platformText(PlatformText text, const QString &appName = AppInfo::name());
// The sentence with `number` in its place (an error number).
QString platformText(PlatformText text, qint64 number);

} // namespace kolvi
