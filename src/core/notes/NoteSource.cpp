/*
 * Maps a source to and from JSON through one member table, and compares sources by value.
 */
#include "notes/NoteSource.h"

#include "json/JsonRecord.h"
#include "text/TextEquality.h"

namespace kolvi {

namespace {

// Alphabetical by key; NoteSourceList::toJson() writes the same order by hand, so change both
// together.
constexpr auto fields = std::tuple{
    json::field("end", &NoteSource::end),
    json::field("id", &NoteSource::id),
    json::sharedText("speaker", &NoteSource::speaker),
    json::field("start", &NoteSource::start),
    json::field("text", &NoteSource::text),
    json::field("turnID", &NoteSource::turnID),
};

} // namespace

void NoteSource::toJson(JsonWriter &writer) const
{
    json::write(writer, *this, fields);
}

NoteSource NoteSource::fromJson(const JsonObject &object)
{
    return json::read<NoteSource>(object, fields);
}

bool operator==(const NoteSource &a, const NoteSource &b)
{
    // Times compare as numbers: 0.0 equals -0.0, and a NaN time makes a source unequal even to
    // itself.
    return textEquals(a.id, b.id) && a.turnID == b.turnID && a.start == b.start && a.end == b.end
        && textEquals(a.speaker, b.speaker) && textEquals(a.text, b.text);
}

} // namespace kolvi
