#pragma once

#include "base/Timestamp.h"
#include "records/GeneratedNotes.h"
#include "records/MeetingSource.h"
#include "records/TranscriptTurn.h"
#include "records/TurnList.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <optional>

namespace kolvi {

class JsonObject;
class JsonWriter;

// One recorded, scheduled or imported meeting: the record kept as
// "meeting.json" in the meeting's folder and as its saved versions.
struct Meeting {
    QUuid id;             // also the name of the meeting's folder
    QString title;
    Timestamp createdAt;  // when the record was made
    TurnList turns;       // kept compact once read from disk (see CompactList)
    QString notes;        // the user's own notes
    std::optional<QString> audioFilename; // "meeting.wav", "microphone.wav" or "imported.wav"
    QString status;       // a sentence for the user that is also state
    std::optional<QMap<QString, QString>> speakerNames; // speaker label to a person's name
    std::optional<MeetingSource> source;
    std::optional<QString> importedContent;
    std::optional<GeneratedNotes> generatedNotes;
    std::optional<QList<QString>> attendees;

    Meeting() = default;
    // A new meeting: fresh id, created now, status "Ready", nothing else.
    explicit Meeting(QString title);

    // The name given to a speaker label, or the label itself.
    QString speakerName(const QString &label) const;

    // Minutes and seconds ("%02d:%02d", minutes not capped) of a time,
    // truncated to whole seconds; negative and non-finite times give 00:00.
    static QString timestamp(double seconds);

    // The meeting as one Markdown text: title, time, provenance, the user's
    // notes, the notes draft (marked when outdated), the transcript and any
    // imported content.
    QString markdown() const;
    // True when the notes draft no longer matches the transcript and speaker
    // names (or cannot be checked); false without a draft. Computed afresh at
    // every call.
    bool generatedNotesAreStale() const;

    void toJson(JsonWriter &writer) const;
    static Meeting fromJson(const JsonObject &object);
};

} // namespace kolvi
