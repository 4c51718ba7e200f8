/*
 * Wraps one FFmpeg resampler context that turns incoming audio into 16 kHz mono float samples. The
 * two factories build and initialise the context, and the object they return owns it until
 * destruction. A caller sizes the output with outputCapacity(), reads delaySeconds() before
 * convert() to learn how far back the next output begins, and ends with flush() to drain the rest.
 * The object does no locking, so calls on it must not overlap.
 */
#include "audio/SampleConverter.h"

#include "audio/FFmpegLibrary.h"

#include <cmath>
#include <limits>

namespace kolvi {

SampleConverter::SampleConverter(const FFmpegLibrary &av, SwrContext *context)
    : m_av(av)
    , m_context(context)
{
}

SampleConverter::~SampleConverter()
{
    m_av.swr_free(&m_context);
}

std::unique_ptr<SampleConverter> SampleConverter::forCapture(CaptureFormat format)
{
    const FFmpegLibrary *av = FFmpegLibrary::find();
    if (!format.isUsable() || !av)
        return nullptr;
    AVChannelLayout layout;
    av->av_channel_layout_default(&layout, format.channels);
    auto converter = forFrames(format.sampleRate, layout, AV_SAMPLE_FMT_FLT);
    // The resampler context holds its own copy of the layout by now, so this one is released
    // whether or not a converter came back.
    av->av_channel_layout_uninit(&layout);
    return converter;
}

std::unique_ptr<SampleConverter> SampleConverter::forFrames(int sampleRate, const AVChannelLayout &layout,
                                                            int sampleFormat)
{
    const FFmpegLibrary *found = FFmpegLibrary::find();
    if (sampleRate <= 0 || layout.nb_channels <= 0 || !found)
        return nullptr;
    const FFmpegLibrary &av = *found;
    // Channels without positions are taken in the usual order for their
    // count, so that they can be mixed down.
    AVChannelLayout input{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av.av_channel_layout_default(&input, layout.nb_channels);
    else if (av.av_channel_layout_copy(&input, &layout) < 0)
        return nullptr;
    SwrContext *context = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    const int allocated = av.swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_FLT, outputRate, &input,
                                              static_cast<AVSampleFormat>(sampleFormat), sampleRate, 0, nullptr);
    av.av_channel_layout_uninit(&input);
    // On failure swr_alloc_set_opts2 has already freed the context and set it to null, so there is
    // nothing to release here, unlike after a failed swr_init below.
    if (allocated < 0)
        return nullptr;
    // Mix-down weights scaled to add up to one, and the resampler always
    // present, so that compensate() works at any rate without a restart.
    if (av.av_opt_set_double(context, "rematrix_maxval", 1.0, 0) < 0
        || av.av_opt_set_int(context, "flags", SWR_FLAG_RESAMPLE, 0) < 0 || av.swr_init(context) < 0) {
        av.swr_free(&context);
        return nullptr;
    }
    // The constructor is private, which std::make_unique cannot reach. From here the object owns
    // the context.
    return std::unique_ptr<SampleConverter>(new SampleConverter(av, context));
}

int SampleConverter::outputCapacity(std::int64_t frames, int inputRate, int slack)
{
    // Adding inputRate - 1 makes the integer division round up: 100 frames at 44100 Hz give
    // 1644099 / 44100 = 37, and a slack of 64 makes 101. inputRate must be positive.
    const std::int64_t scaled = (frames * outputRate + inputRate - 1) / inputRate;
    return static_cast<int>(std::min<std::int64_t>(scaled + slack, std::numeric_limits<int>::max()));
}

bool SampleConverter::convert(const std::uint8_t *const *input, int frames, int capacity, std::vector<float> &output)
{
    // swr_convert writes straight into the vector, so it needs its full size first and is cut to
    // the frames produced afterwards.
    output.resize(static_cast<std::size_t>(std::max(capacity, 0)));
    auto *out = reinterpret_cast<std::uint8_t *>(output.data());
    const int produced = m_av.swr_convert(m_context, &out, capacity, const_cast<const std::uint8_t **>(input), frames);
    if (produced < 0) {
        output.clear();
        return false;
    }
    output.resize(static_cast<std::size_t>(produced));
    return true;
}

bool SampleConverter::convert(std::span<const float> interleaved, int channels, int capacity,
                              std::vector<float> &output)
{
    const auto *data = reinterpret_cast<const std::uint8_t *>(interleaved.data());
    // Samples of an incomplete last frame are left out by the division; 960 samples in 2 channels
    // are 480 frames.
    const auto frames = static_cast<int>(interleaved.size() / static_cast<std::size_t>(std::max(channels, 1)));
    return convert(&data, frames, capacity, output);
}

bool SampleConverter::flush(std::vector<float> &output)
{
    output.clear();
    std::vector<float> part;
    for (;;) {
        const int capacity = std::max(4096, m_av.swr_get_out_samples(m_context, 0));
        part.resize(static_cast<std::size_t>(capacity));
        auto *out = reinterpret_cast<std::uint8_t *>(part.data());
        // Null input tells the resampler that the stream has ended, so it also gives up the tail
        // its filter was holding for more input. The loop repeats until a call produces nothing.
        const int produced = m_av.swr_convert(m_context, &out, capacity, nullptr, 0);
        // Parts drained before the failure stay in output, whereas convert() empties it.
        if (produced < 0)
            return false;
        if (produced == 0)
            return true;
        output.insert(output.end(), part.begin(), part.begin() + produced);
    }
}

double SampleConverter::delaySeconds() const
{
    return static_cast<double>(m_av.swr_get_delay(m_context, 1'000'000)) / 1e6;
}

bool SampleConverter::compensate(int frames, int distance)
{
    // Without a positive distance both arguments become 0, since swr_set_compensation rejects a
    // nonzero change spread over no distance.
    return m_av.swr_set_compensation(m_context, distance > 0 ? frames : 0, std::max(distance, 0)) >= 0;
}

} // namespace kolvi
