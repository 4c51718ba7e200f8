#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace kolvi {

class JsonObject;
class JsonWriter;

// One recognised word as the speech engine reports it. Its JSON form is both
// the stored form and the form of the engine's replies.
struct TranscriptWord {
    QString word;  // as the engine gave it, not trimmed
    double start = 0; // seconds from the beginning of the audio
    double end = 0;
    std::optional<qint64> speaker; // the engine's diarization number

    void toJson(JsonWriter &writer) const;
    static TranscriptWord fromJson(const JsonObject &object);

    friend bool operator==(const TranscriptWord &, const TranscriptWord &);
};

} // namespace kolvi
