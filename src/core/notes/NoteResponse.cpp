/*
 * Writes and reads the model's answer through one member table, so both directions agree on the
 * single key "items".
 */
#include "notes/NoteResponse.h"

#include "json/JsonRecord.h"

namespace kolvi {

namespace {

constexpr auto fields = std::tuple{json::field("items", &NoteResponse::items)};

} // namespace

void NoteResponse::toJson(JsonWriter &writer) const
{
    json::write(writer, *this, fields);
}

NoteResponse NoteResponse::fromJson(const JsonObject &object)
{
    return json::read<NoteResponse>(object, fields);
}

} // namespace kolvi
