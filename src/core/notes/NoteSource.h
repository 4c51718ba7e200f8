#pragma once

#include <QString>
#include <QUuid>

namespace kolvi {

class JsonObject;
class JsonWriter;

// One numbered piece of transcript that the points of a notes draft may quote.
struct NoteSource {
    QString id;     // "S1", "S2", ...
    QUuid turnID;   // the turn the piece was taken from
    double start = 0; // the whole turn's times, seconds
    double end = 0;
    QString speaker; // the speaker's display name when the source was made
    QString text;    // the piece of the turn's text

    void toJson(JsonWriter &writer) const;
    static NoteSource fromJson(const JsonObject &object);

    friend bool operator==(const NoteSource &, const NoteSource &);
};

} // namespace kolvi
