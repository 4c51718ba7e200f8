#pragma once

#include <QString>
#include <QStringList>

namespace kolvi::MeetingStatus {

// Every sentence the application writes into Meeting::status. They are shown
// to the user and are also state: start-up recovery, the library badge and
// the meeting page test them by exact value or by words, so they belong to
// the stored format and are written exactly so (" · " is a space, U+00B7 and
// a space).
inline const QString ready = QStringLiteral("Ready");
inline const QString scheduled = QStringLiteral("Scheduled \u00B7 ready to record");
inline const QString cancelled = QStringLiteral("Cancelled \u00B7 calendar event");
inline const QString preparingMicrophone = QStringLiteral("Preparing microphone");
inline const QString recordingLive = QStringLiteral("Recording \u00B7 live transcript");
inline const QString recordingOffline = QStringLiteral("Recording \u00B7 transcription offline");
inline const QString recordingDidNotStart = QStringLiteral("Recording did not start");
inline const QString finishingTranscript = QStringLiteral("Finishing transcript");
inline const QString savedLive = QStringLiteral("Audio saved \u00B7 live transcript");
inline const QString savedRetryTranscription = QStringLiteral("Audio saved \u00B7 retry transcription");
inline const QString captureIncomplete = QStringLiteral("Capture incomplete \u00B7 check saved audio");
inline const QString transcribing = QStringLiteral("Transcribing and assigning speakers");
inline const QString transcribed = QStringLiteral("Transcribed");
inline const QString transcriptionNeedsAttention = QStringLiteral("Transcription needs attention");
inline const QString preparingAudio = QStringLiteral("Preparing audio");
inline const QString importNeedsAttention = QStringLiteral("Import needs attention");
inline const QString interrupted = QStringLiteral("Interrupted \u00B7 check saved audio and retry");
inline const QString transcriptRestored = QStringLiteral("Transcript restored");
inline const QString importedGranola = QStringLiteral("Imported \u00B7 Granola source");

// The statuses of an operation in progress: a meeting still carrying one at
// start-up was interrupted by a crash or a forced quit.
inline const QStringList inProgress = {
    preparingMicrophone, recordingOffline, recordingLive, finishingTranscript,
    preparingAudio,      transcribing,     captureIncomplete,
};

} // namespace kolvi::MeetingStatus
