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
    // The sidebar's note that recordings never leave the computer.
    RecordingsStayLocal,
};

// The sentence, with `appName` wherever it names the application.
QString platformText(PlatformText text, const QString &appName = AppInfo::name());
// The sentence with `number` in its place (an error number).
QString platformText(PlatformText text, qint64 number);

} // namespace kolvi
