#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace kolvi {

// FFmpeg's functions that the decoder and the sample converter call, from
// FFmpeg's libraries loaded when audio is first decoded or converted rather
// than with the program: they bring some eighty libraries of codecs with
// them, whose loading would otherwise delay every start of the window.
// The libraries are the ones the program was built against (by their
// major versions).
struct FFmpegLibrary {
    // The loaded functions; loaded on the first call, from any thread, and
    // kept. Throws AudioFailure (Conversion) when a library or a function is
    // missing; a later call tries again.
    static const FFmpegLibrary &get();
    // The same, or null when they cannot be loaded.
    static const FFmpegLibrary *find() noexcept;

#define KOLVI_FFMPEG_FUNCTION(name) decltype(&::name) name = nullptr;
#include "audio/FFmpegFunctions.inc"
#undef KOLVI_FFMPEG_FUNCTION
};

} // namespace kolvi
