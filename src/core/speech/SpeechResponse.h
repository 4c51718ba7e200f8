#pragma once

#include "records/TranscriptWord.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace kolvi {

class JsonObject;

// The speech engine's answer to the upload of a whole recording: the text,
// and the words with their timings and speaker numbers when it gives them.
// Other keys of the answer are ignored.
struct SpeechResponse {
    QString text;
    std::optional<QList<TranscriptWord>> words;

    static SpeechResponse fromJson(const JsonObject &object);
    // Reads the answer from a JSON text. Throws DecodingFailure.
    static SpeechResponse decode(QByteArrayView json);
};

} // namespace kolvi
