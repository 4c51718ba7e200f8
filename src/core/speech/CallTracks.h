#pragma once

#include "audio/WavReader.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace kolvi {

// The two sample-aligned tracks that a recording of a call leaves beside its
// mix: "microphone.wav" (the user's microphone) and "system.wav" (the call
// audio), 16 kHz 16-bit mono. Each level is measured over one span of time
// reading only that span's bytes, so a long recording is never loaded whole.
class CallTracks {
public:
    static constexpr double sampleRate = 16000;

    // Both tracks of the recording in `folder`. Nothing when either file
    // cannot be opened or has no data chunk.
    static std::optional<CallTracks> open(const QString &folder);

    // The root-mean-square level (full scale 1.0) of the microphone's or the
    // call's track from `from` to `to` seconds. Times before the start count
    // from 0; audio past the end of a file is silence; a span with no whole
    // sample, a span whose ends are not finite numbers, and a failed read
    // give 0.
    float microphone(double from, double to) { return level(m_microphone, from, to); }
    float call(double from, double to) { return level(m_call, from, to); }

private:
    CallTracks(WavReader microphone, WavReader call);
    float level(const WavReader &file, double from, double to);

    WavReader m_microphone;
    WavReader m_call;
    std::vector<qint16> m_buffer;
};

} // namespace kolvi
