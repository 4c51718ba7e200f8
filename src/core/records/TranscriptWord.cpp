/*
 * Maps a recognised word to and from JSON through one member table shared by both directions, and
 * compares words by value.
 */
#include "records/TranscriptWord.h"

#include "json/JsonRecord.h"
#include "text/TextEquality.h"

namespace kolvi {

namespace {

constexpr auto fields = std::tuple{
    json::field("end", &TranscriptWord::end),
    json::field("speaker", &TranscriptWord::speaker),
    json::field("start", &TranscriptWord::start),
    json::field("word", &TranscriptWord::word),
};

} // namespace

void TranscriptWord::toJson(JsonWriter &writer) const
{
    json::write(writer, *this, fields);
}

TranscriptWord TranscriptWord::fromJson(const JsonObject &object)
{
    return json::read<TranscriptWord>(object, fields);
}

bool operator==(const TranscriptWord &a, const TranscriptWord &b)
{
    // Times are compared exactly, with no tolerance, and a missing speaker equals only another
    // missing one.
    return textEquals(a.word, b.word) && a.start == b.start && a.end == b.end && a.speaker == b.speaker;
}

} // namespace kolvi
