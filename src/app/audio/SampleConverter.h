#pragma once

#include "AudioCapture.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct AVChannelLayout;
struct SwrContext;

namespace kolvi {

struct FFmpegLibrary;

// Converts a stream of audio of one format to the recordings' format:
// 32-bit float mono samples at 16 kHz. The resampler keeps its state from
// one call to the next (the stream is never ended until flush()), so
// buffers join without seams. Several channels are mixed down with weights
// that add up to one, so the mix never exceeds full scale.
class SampleConverter {
public:
    static constexpr int outputRate = 16000;

    ~SampleConverter();
    SampleConverter(const SampleConverter &) = delete;
    SampleConverter &operator=(const SampleConverter &) = delete;

    // From interleaved float samples of a capture format; none when the
    // format cannot be converted.
    static std::unique_ptr<SampleConverter> forCapture(CaptureFormat format);
    // From decoded frames: `sampleFormat` is an FFmpeg AVSampleFormat.
    static std::unique_ptr<SampleConverter> forFrames(int sampleRate, const AVChannelLayout &layout, int sampleFormat);

    // Output frames that `frames` input frames at `inputRate` give, rounded
    // up, plus `slack` frames for what the resampler held back before.
    static int outputCapacity(std::int64_t frames, int inputRate, int slack);

    // Converts `frames` input frames (one pointer per plane; one for
    // interleaved samples) into at most `capacity` output frames, which
    // replace the contents of `output`; what does not fit stays inside for
    // the next call. False when the resampler fails.
    bool convert(const std::uint8_t *const *input, int frames, int capacity, std::vector<float> &output);
    bool convert(std::span<const float> interleaved, int channels, int capacity, std::vector<float> &output);

    // Hands out everything still held inside (the end of a stream).
    bool flush(std::vector<float> &output);

    // Seconds of input given but not yet handed out.
    double delaySeconds() const;

    // Makes the next `distance` output frames `frames` more (or, negative,
    // fewer) by resampling them slightly faster or slower; 0 undoes it.
    bool compensate(int frames, int distance);

private:
    SampleConverter(const FFmpegLibrary &av, SwrContext *context);

    const FFmpegLibrary &m_av;
    SwrContext *m_context;
};

} // namespace kolvi
