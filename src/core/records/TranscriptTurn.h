#pragma once

#include "records/TranscriptWord.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kolvi {

class JsonObject;
class JsonWriter;

// One speaker turn of a transcript.
struct TranscriptTurn {
    QUuid id;
    double start = 0; // seconds
    double end = 0;
    // "Unassigned", or the source word, a space and the diarization number.
    QString speaker;
    QString originalText;
    std::optional<QString> editedText; // the user's correction, when there is one

    TranscriptTurn() = default;
    TranscriptTurn(QUuid id, double start, double end, QString speaker, QString text);

    // The correction when there is one (even an empty one), else the words.
    const QString &text() const { return editedText ? *editedText : originalText; }

    // Folds words, in the order given, into turns: a word joins the last turn
    // when it has the same label and starts less than two seconds after that
    // turn's end; otherwise it opens a new turn.
    static QList<TranscriptTurn> group(const QList<TranscriptWord> &words, const QString &source, double offset);

    void toJson(JsonWriter &writer) const;
    static TranscriptTurn fromJson(const JsonObject &object);

    friend bool operator==(const TranscriptTurn &, const TranscriptTurn &);
};

} // namespace kolvi
