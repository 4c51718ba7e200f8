#pragma once

#include "records/TranscriptWord.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace kolvi {

class JsonObject;

// One message of the speech engine's realtime session, read strictly from its
// JSON object: `type` is required, every other field is optional, a present
// field of the wrong type makes the whole event unreadable, unknown keys are
// ignored.
struct SpeechEvent {
    struct ServerError {
        QString message;

        static ServerError fromJson(const JsonObject &object);
        friend bool operator==(const ServerError &, const ServerError &) = default;
    };

    QString type;
    std::optional<QString> delta;       // a partial result's text
    std::optional<QString> transcript;  // a final result's text
    std::optional<QList<TranscriptWord>> words;
    std::optional<double> audio_processed; // seconds of audio the engine has taken in
    std::optional<ServerError> error;

    static SpeechEvent fromJson(const JsonObject &object);
    // Reads one event from a JSON text. Throws DecodingFailure.
    static SpeechEvent decode(QByteArrayView json);
};

} // namespace kolvi
