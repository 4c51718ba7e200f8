#pragma once

#include <QString>

#include <cstdint>

namespace kolvi {

class JsonWriter;

// What a meeting recording tells about its own capture, kept beside the
// audio as "capture-diagnostics.json" for inspection (nothing reads it back).
struct CaptureDiagnostics {
    static inline const QString fileName = QStringLiteral("capture-diagnostics.json");

    std::int64_t sampleRate = 16000;
    std::int64_t frames = 0;            // frames written to each file
    std::int64_t lateFramesDropped = 0; // frames that came for positions already written
    // Frames placed over ones of their source placed before (a stream whose
    // times had to come back), and buffers whose time had to be taken from
    // their arrival.
    std::int64_t framesWrittenOver = 0;
    std::int64_t retimedBuffers = 0;
    std::int64_t microphoneBuffers = 0;
    std::int64_t systemBuffers = 0;
    bool captureFailed = false;
    double playoutDelaySeconds = 0.4;

    void toJson(JsonWriter &writer) const;
};

} // namespace kolvi
