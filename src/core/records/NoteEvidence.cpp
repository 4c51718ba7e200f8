/*
 * Maps a quote and its source id to and from JSON through one member table, so that writing and
 * reading cannot drift apart.
 */
#include "records/NoteEvidence.h"

#include "json/JsonRecord.h"
#include "text/TextEquality.h"

namespace kolvi {

namespace {

constexpr auto fields = std::tuple{
    json::field("quote", &NoteEvidence::quote),
    json::field("source", &NoteEvidence::source),
};

} // namespace

void NoteEvidence::toJson(JsonWriter &writer) const
{
    json::write(writer, *this, fields);
}

NoteEvidence NoteEvidence::fromJson(const JsonObject &object)
{
    return json::read<NoteEvidence>(object, fields);
}

bool operator==(const NoteEvidence &a, const NoteEvidence &b)
{
    // The source id comes first, so a differing one spares comparing the quotes.
    return textEquals(a.source, b.source) && textEquals(a.quote, b.quote);
}

} // namespace kolvi
