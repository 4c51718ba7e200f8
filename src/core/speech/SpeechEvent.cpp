/*
 * Builds events from JSON through constant tables that tie each key to a member. fromJson passes
 * an object and its table to json::read, while decode starts from JSON text.
 */
#include "speech/SpeechEvent.h"

#include "json/JsonRecord.h"

namespace kolvi {
namespace {

// A separate table, because these keys belong to the nested error object and fill a ServerError.
constexpr auto errorFields = std::tuple{
    json::field("message", &SpeechEvent::ServerError::message),
};

constexpr auto fields = std::tuple{
    json::field("audio_processed", &SpeechEvent::audio_processed),
    json::field("delta", &SpeechEvent::delta),
    json::field("error", &SpeechEvent::error),
    json::field("transcript", &SpeechEvent::transcript),
    json::field("type", &SpeechEvent::type),
    json::field("words", &SpeechEvent::words),
};

} // namespace

SpeechEvent::ServerError SpeechEvent::ServerError::fromJson(const JsonObject &object)
{
    return json::read<ServerError>(object, errorFields);
}

SpeechEvent SpeechEvent::fromJson(const JsonObject &object)
{
    return json::read<SpeechEvent>(object, fields);
}

SpeechEvent SpeechEvent::decode(QByteArrayView json)
{
    return decodeJson<SpeechEvent>(json);
}

} // namespace kolvi
