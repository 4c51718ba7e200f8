#pragma once

#include "base/Failure.h"
#include "base/Timestamp.h"
#include "records/Meeting.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace kolvi {

// One saved version of a meeting: a copy of its record kept in the meeting's
// "history" folder as <VERSION-UUID>.json before the record was replaced.
struct MeetingHistoryEntry {
    QUuid id;             // the version's name without ".json"
    Timestamp archivedAt; // the file's modification time
    Meeting meeting;      // the saved record
};

// The readable versions of one meeting, newest first, and how many files
// named like a version could not be read.
struct MeetingHistory {
    QList<MeetingHistoryEntry> entries;
    int unreadable = 0;
};

// Which parts of a saved version to restore.
struct MeetingRestoreOptions {
    bool transcript;     // turns and speaker names; the status becomes "Transcript restored"
    bool personalNotes;  // the user's own notes
    bool generatedNotes; // the notes draft (none in the version removes the current one)

    MeetingRestoreOptions(bool restoreTranscript, bool restorePersonalNotes, bool restoreGeneratedNotes)
        : transcript(restoreTranscript)
        , personalNotes(restorePersonalNotes)
        , generatedNotes(restoreGeneratedNotes)
    {
    }

    bool isEmpty() const { return !transcript && !personalNotes && !generatedNotes; }
};

// Why a saved version was not listed or restored, each with its fixed sentence.
class MeetingHistoryError : public Failure {
public:
    enum class Kind { WrongMeeting, InvalidLocation, Changed, NoSelection, DifferentAudio };

    explicit MeetingHistoryError(Kind kind);

    Kind kind() const noexcept { return m_kind; }

    friend bool operator==(const MeetingHistoryError &a, const MeetingHistoryError &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

namespace MeetingRestoration {

// A fingerprint of the record's content: the SHA-256 of its compact JSON with
// sorted keys, as 64 lower-case hexadecimal digits. Equal records give equal
// revisions and any change to the stored form gives another. Only ever
// compared within one run, never stored. Throws EncodingFailure.
QString revision(const Meeting &meeting);

// The record that restoring the chosen parts of `archived` into `current`
// gives; every part not chosen keeps the current value. Changes nothing on
// disk. Throws MeetingHistoryError (WrongMeeting, NoSelection, DifferentAudio).
Meeting preview(const Meeting &current, const Meeting &archived, const MeetingRestoreOptions &options);

} // namespace MeetingRestoration

} // namespace kolvi
