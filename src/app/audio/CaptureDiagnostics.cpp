/*
 * Writes the capture counters as one flat JSON object, with the keys in alphabetical order rather
 * than in the order of the members.
 */
#include "audio/CaptureDiagnostics.h"

#include "json/JsonWriter.h"

namespace kolvi {

void CaptureDiagnostics::toJson(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("capture_failed", captureFailed);
    // On 64-bit Linux std::int64_t is long and qint64 is long long, so the casts settle on one
    // integer type.
    writer.field("frames", static_cast<qint64>(frames));
    writer.field("frames_written_over", static_cast<qint64>(framesWrittenOver));
    writer.field("late_frames_dropped", static_cast<qint64>(lateFramesDropped));
    writer.field("microphone_buffers", static_cast<qint64>(microphoneBuffers));
    writer.field("playout_delay_seconds", playoutDelaySeconds);
    writer.field("retimed_buffers", static_cast<qint64>(retimedBuffers));
    writer.field("sample_rate", static_cast<qint64>(sampleRate));
    writer.field("system_buffers", static_cast<qint64>(systemBuffers));
    writer.endObject();
}

} // namespace kolvi
