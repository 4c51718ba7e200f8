/*
 * Records from a PulseAudio server over one connection, with a record stream per source on a
 * threaded main loop. The constructor connects, opens the streams in order and waits until each
 * has delivered; the loop's thread then appends samples and arrival times in the read callback,
 * while the test's thread takes copies. The loop's lock covers calls on the context and the
 * streams, the state's mutex the samples, holes and arrivals. The callback takes the mutex with
 * the loop's lock already held, so code that holds the mutex must not ask for the loop's lock.
 */
#include "ServerRecording.h"

#include "AudioFixtures.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>

namespace kolvi::fixtures {
namespace {

constexpr int rate = 16000;
// Data are asked for every 10 ms, as the recorders ask for them: a client
// that asked for less would make the server run its devices in smaller
// steps, and so change when data arrive for the streams beside it.
constexpr std::uint32_t fragmentBytes = rate / 100 * sizeof(std::int16_t);
// How long after a frame's arrival the arrivals still bound its capture.
constexpr double boundingSeconds = 1.0;
constexpr auto connectLimit = std::chrono::seconds(30);

double monotonicSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

struct ServerRecording::State {
    struct Stream {
        State *state = nullptr;
        pa_stream *handle = nullptr;
        // Guarded by the state's mutex.
        std::vector<std::int16_t> samples;
        std::int64_t holeFrames = 0;
        // When data arrived, and how many frames had arrived then in all.
        struct Arrival {
            double time;
            std::int64_t frames;
        };
        std::vector<Arrival> arrivals;
    };

    pa_threaded_mainloop *mainloop = nullptr;
    pa_context *context = nullptr;
    // Held by pointer, because the callback keeps the address of its Stream while the vector
    // grows.
    std::vector<std::unique_ptr<Stream>> streams;
    mutable std::mutex mutex;
    bool recording = false;

    // On the main loop's thread.
    static void readable(pa_stream *handle, std::size_t, void *userdata)
    {
        auto *stream = static_cast<Stream *>(userdata);
        // Read before the mutex is taken, so that waiting for a reader does not make the data look
        // later than they were.
        const double now = monotonicSeconds();
        const std::size_t waiting = pa_stream_readable_size(handle);
        const std::lock_guard lock(stream->state->mutex);
        if (waiting != static_cast<std::size_t>(-1) && waiting > 0) {
            // The total is what is stored plus what waits: 1600 samples stored and 320 bytes
            // waiting give 1760 frames. It has to be worked out before the loop below moves the
            // waiting data into the samples.
            const auto frames = static_cast<std::int64_t>(stream->samples.size() + waiting / sizeof(std::int16_t));
            stream->arrivals.push_back({now, frames});
        }
        for (;;) {
            const void *data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(handle, &data, &bytes) < 0 || bytes == 0)
                return;
            const std::size_t count = bytes / sizeof(std::int16_t);
            // A null pointer with a length is a hole. Zeros in its place keep a sample's index
            // equal to its frame number, which capturedBy() counts by. A hole has to be dropped
            // like data, or the next peek would return it again.
            if (data) {
                const auto *first = static_cast<const std::int16_t *>(data);
                stream->samples.insert(stream->samples.end(), first, first + count);
            } else {
                stream->samples.insert(stream->samples.end(), count, 0);
                stream->holeFrames += static_cast<std::int64_t>(count);
            }
            pa_stream_drop(handle);
        }
    }

    // Runs a task under the loop's lock, which is released on every way out of the task. This is
    // for threads other than the loop's own, whose callbacks already run with the lock held.
    template<typename F>
    auto locked(F &&task)
    {
        pa_threaded_mainloop_lock(mainloop);
        struct Unlock {
            pa_threaded_mainloop *m;
            ~Unlock() { pa_threaded_mainloop_unlock(m); }
        } unlock{mainloop};
        return task();
    }

    bool connect(const QString &server)
    {
        mainloop = pa_threaded_mainloop_new();
        if (!mainloop || pa_threaded_mainloop_start(mainloop) < 0)
            return false;
        const QByteArray address = server.toUtf8();
        const bool started = locked([&] {
            context = pa_context_new(pa_threaded_mainloop_get_api(mainloop), "Reference");
            return context
                && pa_context_connect(context, address.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
        });
        if (!started)
            return false;
        bool good = true;
        const bool ready = waitUntil([&] {
            return locked([&] {
                // A failed or ended connection ends the wait too, so a refused connection does not
                // use up the whole limit; `good` then tells that end from success.
                const pa_context_state_t state = pa_context_get_state(context);
                good = PA_CONTEXT_IS_GOOD(state);
                return state == PA_CONTEXT_READY || !good;
            });
        }, connectLimit);
        return ready && good;
    }

    bool open(const QString &source)
    {
        auto stream = std::make_unique<Stream>();
        stream->state = this;
        Stream *raw = stream.get();
        // Stored before the handle exists, so that close() can release whatever was made when a
        // later step fails; it skips a null handle.
        streams.push_back(std::move(stream));
        const QByteArray device = source.toUtf8();
        return locked([&] {
            const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 1};
            raw->handle = pa_stream_new(context, "Reference", &spec, nullptr);
            if (!raw->handle)
                return false;
            pa_stream_set_read_callback(raw->handle, &State::readable, raw);
            pa_buffer_attr attributes;
            // All bits set is the value that leaves a field to the server. Only the fragment size
            // is chosen here: 320 bytes, which is 160 frames.
            std::memset(&attributes, 0xFF, sizeof attributes);
            attributes.fragsize = fragmentBytes;
            return pa_stream_connect_record(raw->handle, device.constData(), &attributes, PA_STREAM_ADJUST_LATENCY)
                >= 0;
        });
    }

    // Connected, and every stream has delivered.
    bool delivering()
    {
        return waitUntil([&] {
            const bool connected = locked([&] {
                return std::all_of(streams.begin(), streams.end(), [](const auto &stream) {
                    return pa_stream_get_state(stream->handle) == PA_STREAM_READY;
                });
            });
            const std::lock_guard lock(mutex);
            return connected && std::all_of(streams.begin(), streams.end(), [](const auto &stream) {
                       return !stream->samples.empty();
                   });
        }, connectLimit);
    }

    void close()
    {
        if (!mainloop)
            return;
        locked([&] {
            for (const auto &stream : streams) {
                if (!stream->handle)
                    continue;
                pa_stream_set_read_callback(stream->handle, nullptr, nullptr);
                pa_stream_disconnect(stream->handle);
                pa_stream_unref(stream->handle);
                stream->handle = nullptr;
            }
            if (context) {
                pa_context_disconnect(context);
                pa_context_unref(context);
                context = nullptr;
            }
        });
        // Called without the loop's lock, since stopping waits for the loop's thread, and that
        // thread needs the lock to finish.
        pa_threaded_mainloop_stop(mainloop);
        pa_threaded_mainloop_free(mainloop);
        // The null loop turns a second close() into nothing, as when the destructor runs after
        // finish(). The streams stay in the vector, so their samples and arrivals can still be
        // read.
        mainloop = nullptr;
    }
};

ServerRecording::ServerRecording(const QString &server, const QStringList &sources)
    : m_state(new State)
{
    bool opened = m_state->connect(server);
    // After the first failure no further stream is opened and delivering() is not called, which
    // would otherwise ask for the state of a stream without a handle.
    for (const QString &source : sources)
        opened = opened && m_state->open(source);
    m_state->recording = opened && m_state->delivering();
}

ServerRecording::~ServerRecording()
{
    m_state->close();
    delete m_state;
}

bool ServerRecording::isRecording() const
{
    return m_state->recording;
}

std::vector<std::int16_t> ServerRecording::heard(int source) const
{
    const std::lock_guard lock(m_state->mutex);
    if (source < 0 || static_cast<std::size_t>(source) >= m_state->streams.size())
        return {};
    return m_state->streams[static_cast<std::size_t>(source)]->samples;
}

std::vector<std::int16_t> ServerRecording::finish()
{
    m_state->close();
    return heard();
}

std::optional<double> ServerRecording::capturedBy(int source, std::int64_t frame) const
{
    const std::lock_guard lock(m_state->mutex);
    if (source < 0 || static_cast<std::size_t>(source) >= m_state->streams.size())
        return std::nullopt;
    const auto &arrivals = m_state->streams[static_cast<std::size_t>(source)]->arrivals;
    // The first total above the frame's number belongs to the arrival that brought it. With totals
    // of 160 at 10.00 s, 320 at 10.01 s and 520 at 10.02 s, frame 200 came with the second, which
    // gives 10.01 - 120 / 16000 = 10.0025 s. The third gives 10.02 - 320 / 16000 = 10.00 s, and
    // being the tighter bound it wins.
    auto arrival = std::upper_bound(arrivals.begin(), arrivals.end(), frame,
                                    [](std::int64_t f, const State::Stream::Arrival &a) { return f < a.frames; });
    if (arrival == arrivals.end())
        return std::nullopt;
    const double until = arrival->time + boundingSeconds;
    double bound = std::numeric_limits<double>::infinity();
    for (; arrival != arrivals.end() && arrival->time <= until; ++arrival)
        bound = std::min(bound, arrival->time - static_cast<double>(arrival->frames - frame) / rate);
    return bound;
}

std::int64_t ServerRecording::holeFrames(int source) const
{
    const std::lock_guard lock(m_state->mutex);
    if (source < 0 || static_cast<std::size_t>(source) >= m_state->streams.size())
        return 0;
    return m_state->streams[static_cast<std::size_t>(source)]->holeFrames;
}

} // namespace kolvi::fixtures
