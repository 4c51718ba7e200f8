#include "audio/FFmpegLibrary.h"

#include "audio/AudioFailure.h"
#include "base/SharedLibraries.h"

namespace kolvi {
namespace {

#define KOLVI_SONAME(library, major) "lib" #library ".so." AV_STRINGIFY(major)

// The functions, or none when a library or a function is missing. Each
// function is looked up in all four; the libraries stay loaded for the rest
// of the program (they are never unloaded).
std::optional<FFmpegLibrary> load(std::string &failure)
{
    std::optional<SharedLibraries> libraries = SharedLibraries::open(
        {KOLVI_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), KOLVI_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
         KOLVI_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR), KOLVI_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)},
        failure);
    if (!libraries)
        return std::nullopt;
    FFmpegLibrary library;
#define KOLVI_FFMPEG_FUNCTION(name)                                                                                    \
    if (!libraries->lookUp(library.name, #name, failure))                                                              \
        return std::nullopt;
#include "audio/FFmpegFunctions.inc"
#undef KOLVI_FFMPEG_FUNCTION
    libraries->keep();
    return library;
}

#undef KOLVI_SONAME

using Loaded = LoadedOnce<FFmpegLibrary, &load>;

} // namespace

const FFmpegLibrary *FFmpegLibrary::find() noexcept { return Loaded::find(); }

const FFmpegLibrary &FFmpegLibrary::get()
{
    if (const FFmpegLibrary *library = find())
        return *library;
    throw AudioFailure(AudioFailure::Kind::Conversion);
}

} // namespace kolvi
