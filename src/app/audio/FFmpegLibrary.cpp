#include "audio/FFmpegLibrary.h"

#include "audio/AudioFailure.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <mutex>
#include <optional>

namespace kolvi {
namespace {

#define KOLVI_SONAME(library, major) "lib" #library ".so." AV_STRINGIFY(major)

// Each function is looked up in all four; the libraries stay loaded for the
// rest of the program (they are never unloaded).
const std::array<const char *, 4> libraryNames = {
    KOLVI_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),
    KOLVI_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
    KOLVI_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
    KOLVI_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR),
};

#undef KOLVI_SONAME

// The functions, or none when a library or a function is missing.
std::optional<FFmpegLibrary> load()
{
    std::array<void *, libraryNames.size()> handles{};
    auto unload = [&handles] {
        for (void *handle : handles)
            if (handle)
                ::dlclose(handle);
    };
    for (std::size_t i = 0; i < libraryNames.size(); ++i) {
        handles[i] = ::dlopen(libraryNames[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            unload();
            return std::nullopt;
        }
    }
    auto symbol = [&handles](const char *name) -> void * {
        for (void *handle : handles)
            if (void *found = ::dlsym(handle, name))
                return found;
        return nullptr;
    };
    FFmpegLibrary library;
    bool complete = true;
#define KOLVI_FFMPEG_FUNCTION(name)                                                                                    \
    library.name = reinterpret_cast<decltype(library.name)>(symbol(#name));                                           \
    complete = complete && library.name;
#include "audio/FFmpegFunctions.inc"
#undef KOLVI_FFMPEG_FUNCTION
    if (!complete) {
        unload();
        return std::nullopt;
    }
    return library;
}

std::mutex loading;
std::optional<FFmpegLibrary> loaded;     // written once, under `loading`
std::atomic<const FFmpegLibrary *> ready; // set once `loaded` is complete

} // namespace

const FFmpegLibrary *FFmpegLibrary::find() noexcept
{
    if (const FFmpegLibrary *library = ready.load(std::memory_order_acquire))
        return library;
    const std::lock_guard lock(loading);
    if (!loaded) {
        loaded = load();
        if (!loaded)
            return nullptr;
        ready.store(&*loaded, std::memory_order_release);
    }
    return &*loaded;
}

const FFmpegLibrary &FFmpegLibrary::get()
{
    if (const FFmpegLibrary *library = find())
        return *library;
    throw AudioFailure(AudioFailure::Kind::Conversion);
}

} // namespace kolvi
