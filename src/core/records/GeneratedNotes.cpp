/*
 * Builds a fresh notes draft and maps drafts to and from JSON through one shared field table. A
 * draft made here is stamped with the present time and prompt version, while one read from JSON is
 * filled through the table instead.
 */
#include "records/GeneratedNotes.h"

#include "json/JsonRecord.h"

#include <utility>

namespace kolvi {
namespace {

constexpr auto fields = std::tuple{
    json::field("chunks", &GeneratedNotes::chunks),
    json::field("createdAt", &GeneratedNotes::createdAt),
    json::field("droppedItems", &GeneratedNotes::droppedItems),
    json::field("items", &GeneratedNotes::items),
    json::field("model", &GeneratedNotes::model),
    json::field("promptVersion", &GeneratedNotes::promptVersion),
    json::field("sources", &GeneratedNotes::sources),
    json::field("transcriptHash", &GeneratedNotes::transcriptHash),
};

} // namespace

// The sources arrive as a plain list and stay in that form until something makes them compact.
// droppedItems is not a parameter and starts unset, so a caller with a count must assign it
// afterwards.
GeneratedNotes::GeneratedNotes(QList<NoteItem> keptItems, QList<NoteSource> allSources, QString hash,
                               QString modelLabel, qint64 chunkCount)
    : items(std::move(keptItems))
    , sources(std::move(allSources))
    , transcriptHash(std::move(hash))
    , model(std::move(modelLabel))
    , createdAt(Timestamp::now())
    , chunks(chunkCount)
    , promptVersion(currentPromptVersion)
{
}

void GeneratedNotes::toJson(JsonWriter &writer) const
{
    json::write(writer, *this, fields);
}

GeneratedNotes GeneratedNotes::fromJson(const JsonObject &object)
{
    return json::read<GeneratedNotes>(object, fields);
}

} // namespace kolvi
