#pragma once

#include "base/Timestamp.h"
#include "notes/NoteSource.h"
#include "notes/NoteSourceList.h"
#include "records/NoteItem.h"

#include <QList>
#include <QString>

#include <optional>

namespace kolvi {

class JsonObject;
class JsonWriter;

// A grounded notes draft, kept in Meeting::generatedNotes.
struct GeneratedNotes {
    static inline const QString currentPromptVersion = QStringLiteral("grounded-notes-v7-repaired-quotes");

    QList<NoteItem> items;     // the points kept, in the order they were accepted
    NoteSourceList sources;    // every source of the transcript the draft was made from
    QString transcriptHash;    // 64 lower-case hexadecimal digits of SHA-256
    QString model;             // label of the model that wrote the draft
    Timestamp createdAt;
    qint64 chunks = 0;         // how many transcript chunks the draft was made from
    QString promptVersion;
    std::optional<qint64> droppedItems; // points left out by the quote and assignment checks

    GeneratedNotes() = default;
    // Stamps `createdAt` with the current time and the current prompt version.
    GeneratedNotes(QList<NoteItem> items, QList<NoteSource> sources, QString transcriptHash, QString model,
                   qint64 chunks);

    // The draft's part of a meeting's Markdown text, each point with its
    // quotes.
    QString markdown() const;

    void toJson(JsonWriter &writer) const;
    static GeneratedNotes fromJson(const JsonObject &object);
};

} // namespace kolvi
