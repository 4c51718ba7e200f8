#pragma once

#include <QString>

namespace kolvi {

class JsonObject;
class JsonWriter;

// One quote that supports a point of a notes draft.
struct NoteEvidence {
    QString source; // the id of the quoted NoteSource ("S3")
    QString quote;

    void toJson(JsonWriter &writer) const;
    static NoteEvidence fromJson(const JsonObject &object);

    friend bool operator==(const NoteEvidence &, const NoteEvidence &);
};

} // namespace kolvi
