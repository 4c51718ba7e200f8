#pragma once

#include "records/NoteItem.h"

#include <QList>

namespace kolvi {

class JsonObject;
class JsonWriter;

// The notes model's structured answer to one request. It is accepted only as a
// whole: one unreadable item makes the whole answer unreadable.
struct NoteResponse {
    QList<NoteItem> items;

    void toJson(JsonWriter &writer) const;
    static NoteResponse fromJson(const JsonObject &object);

    friend bool operator==(const NoteResponse &, const NoteResponse &) = default;
};

} // namespace kolvi
