/*
 * Builds the engine's upload answer from JSON, using one constant table of keys and members for an
 * object and decodeJson for raw text.
 */
#include "speech/SpeechResponse.h"

#include "json/JsonRecord.h"

namespace kolvi {
namespace {

constexpr auto fields = std::tuple{
    json::field("text", &SpeechResponse::text),
    json::field("words", &SpeechResponse::words),
};

} // namespace

SpeechResponse SpeechResponse::fromJson(const JsonObject &object)
{
    return json::read<SpeechResponse>(object, fields);
}

SpeechResponse SpeechResponse::decode(QByteArrayView json)
{
    return decodeJson<SpeechResponse>(json);
}

} // namespace kolvi
