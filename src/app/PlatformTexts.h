#pragma once

#include "AppInfo.h"

#include <QString>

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
    // The connector service key could not be read from the keyring. Takes
    // the keyring's error number.
    ConnectorKeyUnreadable,
    // A new connector service key could not be stored in the keyring. Takes
    // the keyring's error number.
    ConnectorKeyNotSaved,
    // No connector service key is stored yet.
    ConnectorKeyMissing,
    // The call could not be recorded, so a recording runs on the microphone
    // alone. Names the application twice.
    MicrophoneOnlyFallback,
    // The first run's brand panel.
    RecordingsStayLocal,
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
    // The settings' calendar tab: the button while calendar access is off,
    // the caption, and the notice while notifications are off.
    OpenOnlineAccounts,
    CalendarSettingsCaption,
    NotificationsOffNotice,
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
};

// The sentence, with `appName` wherever it names the application.
QString platformText(PlatformText text, const QString &appName = AppInfo::name());
// The sentence with `number` in its place (an error number).
QString platformText(PlatformText text, qint64 number);

} // namespace kolvi
