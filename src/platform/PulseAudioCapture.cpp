/*
 * Records the default microphone and the default output's monitor as PulseAudio streams, on a
 * libpulse main loop with its own thread. open() connects, creates the streams corked and waits
 * until they are ready; start() uncorks them and stop() tears everything down. Audio goes from the
 * read callback through the stream's TimedStream, which puts times on it, to the buffer handler.
 * Callers and the loop's thread share Impl under the main loop's lock: library callbacks already
 * hold it, and waits release it until a callback signals. Failures during a call are thrown; the
 * loss of a running capture goes to the stopped handler, once.
 */
#include "PulseAudioCapture.h"

#include "SoundServerFailure.h"
#include "TimedStream.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

namespace kolvi {
namespace {

using Kind = SoundServerFailure::Kind;

QString errorText(int error)
{
    return QString::fromUtf8(pa_strerror(error));
}

QString nameOf(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Empty text becomes a null array, which connect() turns into a null server address, so that
// libpulse chooses the server itself. An address such as "unix:/run/x" passes through as UTF-8.
QByteArray utf8OrNull(const QString &text)
{
    return text.isEmpty() ? QByteArray() : text.toUtf8();
}

const char *streamName(CaptureSource source)
{
    return source == CaptureSource::Microphone ? "Microphone" : "Call audio";
}

// What the sound server remembers each stream by. PulseAudio's stream
// restore and WirePlumber key what they keep of a stream (the device it was
// moved to, its volume) on its media role, else its application id, else its
// application name, so two streams of one program with neither role nor id
// share one entry: moving the call to a new output's monitor would send every
// later microphone stream there too. An id of its own for each keeps them
// apart on both servers, without a role's meaning (for a role, the server
// picks the stream's device and filters).
const char *streamIdentity(CaptureSource source)
{
    return source == CaptureSource::Microphone ? "org.kolvi.Kolvi.Microphone" : "org.kolvi.Kolvi.Call";
}

} // namespace

// One record stream. Touched only with the main loop's lock held.
struct PulseStream {
    // Lets the static callbacks, which get just the stream as user data, reach the shared state.
    PulseAudioCapture::Impl *owner = nullptr;
    // One reference is held here and given back in releaseStreams(). openStream() adds a stream to
    // the list after its handle exists, so code that walks the list need not test for null.
    pa_stream *handle = nullptr;
    TimedStream timed;

    PulseStream(PulseAudioCapture::Impl *impl, const CaptureRequest &request)
        : owner(impl)
        , timed(request)
    {
    }

    const CaptureRequest &request() const noexcept { return timed.request(); }
};

struct PulseAudioCapture::Impl {
    QString server;
    QString clientName;

    // Null means that no loop thread runs. Public methods test this before locking, and shutDown()
    // sets it back to null so that a later probe() or open() can start afresh.
    pa_threaded_mainloop *mainloop = nullptr;
    pa_context *context = nullptr;
    // Held by pointer because the callbacks keep the address of a PulseStream as user data;
    // growing the vector moves the pointers, not the streams.
    std::vector<std::unique_ptr<PulseStream>> streams;
    // Fires when a stream's held audio falls due (see scheduleDecision).
    pa_time_event *decisionTimer = nullptr;
    BufferHandler onBuffer;
    StoppedHandler onStopped;
    bool running = false; // opened, and not being closed by us
    // Set under the lock while shutDown() dismantles the capture, so that neither handler is
    // called from then on.
    bool stopping = false;
    // Losing the connection can fail the context and several streams at once; this lets the first
    // of them through to onStopped and holds back the rest until the next open().
    bool reportedStop = false;

    // What the last probe found, and what the call stream follows.
    std::string defaultSink;
    // Empty until a probe or a change of output has found one. open() uses that to decide whether
    // call audio needs a probe first.
    std::string monitorSource;

    // What the streams of the last capture went through, kept once they
    // are released.
    std::vector<CaptureStreamReport> lastReport;

    // Holds the main loop's lock while it lives.
    struct Lock {
        pa_threaded_mainloop *m;
        explicit Lock(pa_threaded_mainloop *loop)
            : m(loop)
        {
            // Must not run on the loop's own thread: callbacks are called with the lock held
            // already, and libpulse does not allow taking it there.
            pa_threaded_mainloop_lock(m);
        }
        ~Lock() { pa_threaded_mainloop_unlock(m); }
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;
    };

    // A deadline on the main loop: waits end once it passed.
    struct Deadline {
        // Needs a live context when it is made, since the timer is created through it. The event
        // itself belongs to the main loop, so the destructor can still free it after
        // releaseContext() has dropped the context, as happens when connect() times out.
        Impl *impl;
        pa_time_event *event = nullptr;
        bool passed = false;

        Deadline(Impl *owner, double seconds)
            : impl(owner)
        {
            const auto at = pa_rtclock_now() + static_cast<pa_usec_t>(seconds * PA_USEC_PER_SEC);
            event = pa_context_rttime_new(impl->context, at, &Deadline::fired, this);
        }
        ~Deadline()
        {
            if (event)
                pa_threaded_mainloop_get_api(impl->mainloop)->time_free(event);
        }
        // The timer holds this object's address, so a copy would leave it pointing at the wrong
        // one and free the event twice.
        Deadline(const Deadline &) = delete;
        Deadline &operator=(const Deadline &) = delete;

        static void fired(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
        {
            auto *self = static_cast<Deadline *>(userdata);
            self->passed = true;
            // Without the signal a waiting thread would sleep on past the deadline, since nothing
            // else need happen on the connection to wake it.
            pa_threaded_mainloop_signal(self->impl->mainloop, 0);
        }
    };

    // Good covers the states on the way to a connection as well as READY, so this does not tell
    // whether requests can be sent yet; connect() waits for READY itself.
    bool contextUsable() const
    {
        return context && PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
    }

    // Without a context there is no error to ask for, so a refused connection stands in. Callers
    // that release the context must therefore read the error first.
    int contextError() const { return context ? pa_context_errno(context) : PA_ERR_CONNECTIONREFUSED; }

    // Connects to the server unless connected. Lock held.
    void connect()
    {
        if (context && pa_context_get_state(context) == PA_CONTEXT_READY)
            return;
        // A context that failed or ended cannot be connected again, so a new one is made each
        // time.
        releaseContext();
        pa_proplist *properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, clientName.toUtf8().constData());
        context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop),
                                               clientName.toUtf8().constData(), properties);
        // The context took its own copy of the properties.
        pa_proplist_free(properties);
        if (!context)
            throw SoundServerFailure(Kind::Unavailable, std::nullopt, errorText(PA_ERR_INTERNAL));
        pa_context_set_state_callback(context, &Impl::contextStateChanged, this);
        // Kept in a variable because the call below uses a pointer into its bytes. The
        // no-autospawn flag makes an absent server an error instead of starting one.
        const QByteArray address = utf8OrNull(server);
        if (pa_context_connect(context, address.isNull() ? nullptr : address.constData(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr)
            < 0) {
            const int error = contextError();
            releaseContext();
            throw SoundServerFailure(Kind::Unavailable, std::nullopt, errorText(error));
        }
        // One deadline spans the whole handshake, however many states it passes through.
        Deadline deadline(this, answerSeconds);
        for (;;) {
            // The state is looked at before the first wait, and again after each wake-up: a signal
            // says that something happened on the loop, not what. Waiting releases the lock, which
            // lets the state callback run.
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                const int error = contextError();
                releaseContext();
                throw SoundServerFailure(error == PA_ERR_ACCESS ? Kind::AccessDenied : Kind::Unavailable,
                                         std::nullopt, errorText(error));
            }
            if (deadline.passed) {
                releaseContext();
                throw SoundServerFailure(Kind::Timeout, std::nullopt, {});
            }
            pa_threaded_mainloop_wait(mainloop);
        }
        // Server events tell of a changed default output. The request is not waited for: the
        // operation's reference is dropped at once and the subscription still goes through.
        pa_context_set_subscribe_callback(context, &Impl::serverChanged, this);
        pa_operation *subscribed = pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr);
        if (subscribed)
            pa_operation_unref(subscribed);
    }

    void releaseContext()
    {
        if (!context)
            return;
        // Callbacks go first, because disconnecting changes the context's state and would
        // otherwise report our own closing as a lost connection.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    // Waits for an operation started with the lock held. Throws when the
    // connection failed or the server took too long.
    void await(pa_operation *operation)
    {
        // libpulse returns no operation when the request could not even be sent, for instance on a
        // context that is not ready.
        if (!operation)
            throw SoundServerFailure(Kind::Unavailable, std::nullopt, errorText(contextError()));
        Deadline deadline(this, answerSeconds);
        // The operation's callback signals from inside the loop's dispatch, but this thread gets
        // the lock back when that dispatch is over, by which time the operation is marked done.
        // Unrelated signals just lead to another round.
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && contextUsable() && !deadline.passed)
            pa_threaded_mainloop_wait(mainloop);
        const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
        // Cancelling keeps the callback from running later. That matters because probe() passes a
        // local variable as user data, which is gone once the exception leaves it.
        if (!done)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
        if (done)
            return;
        if (!contextUsable())
            throw SoundServerFailure(Kind::Unavailable, std::nullopt, errorText(contextError()));
        throw SoundServerFailure(Kind::Timeout, std::nullopt, {});
    }

    // Asks in up to three steps, each awaited in turn: the names of the default devices, then the
    // input's details, then the output's. A name the server leaves out skips its step and its
    // device stays unset. Lock held.
    CaptureDevices probe()
    {
        connect();
        struct Found {
            Impl *impl;
            std::string defaultSink, defaultSource, monitor;
            CaptureDevices devices;
        } found{this, {}, {}, {}, {}};

        // The strings in the info structures live just for the callback, so they are copied into
        // Found.
        await(pa_context_get_server_info(
            context,
            [](pa_context *, const pa_server_info *info, void *userdata) {
                auto *f = static_cast<Found *>(userdata);
                if (info) {
                    f->defaultSink = info->default_sink_name ? info->default_sink_name : "";
                    f->defaultSource = info->default_source_name ? info->default_source_name : "";
                }
                pa_threaded_mainloop_signal(f->impl->mainloop, 0);
            },
            &found));

        if (!found.defaultSource.empty()) {
            await(pa_context_get_source_info_by_name(
                context, found.defaultSource.c_str(),
                [](pa_context *, const pa_source_info *info, int eol, void *userdata) {
                    auto *f = static_cast<Found *>(userdata);
                    // A list callback comes with eol 0 for an entry and then once more with eol
                    // non-zero, for the end or for an error such as an unknown name. A default
                    // input that is some output's monitor has a valid monitor_of_sink; it would
                    // record playback, not a voice, so it leaves the microphone unset.
                    if (eol == 0 && info && info->monitor_of_sink == PA_INVALID_INDEX) {
                        f->devices.microphone = CaptureFormat{static_cast<int>(info->sample_spec.rate),
                                                              static_cast<int>(info->sample_spec.channels)};
                        f->devices.microphoneName = nameOf(info->description ? info->description : info->name);
                    }
                    // Signalling at the closing call, not at the entry, wakes the waiter when the
                    // operation is about to be done.
                    if (eol != 0)
                        pa_threaded_mainloop_signal(f->impl->mainloop, 0);
                },
                &found));
        }
        if (!found.defaultSink.empty()) {
            await(pa_context_get_sink_info_by_name(
                context, found.defaultSink.c_str(),
                [](pa_context *, const pa_sink_info *info, int eol, void *userdata) {
                    auto *f = static_cast<Found *>(userdata);
                    if (eol == 0 && info && info->monitor_source_name) {
                        f->monitor = info->monitor_source_name;
                        // The format is the output's own sample spec; the name shown is the
                        // output's too, not that of its monitor.
                        f->devices.system = CaptureFormat{static_cast<int>(info->sample_spec.rate),
                                                          static_cast<int>(info->sample_spec.channels)};
                        f->devices.systemName = nameOf(info->description ? info->description : info->name);
                    }
                    if (eol != 0)
                        pa_threaded_mainloop_signal(f->impl->mainloop, 0);
                },
                &found));
        }
        // Stored after all answers are in, so a probe that throws midway leaves the earlier pair
        // untouched and the two names always come from the same probe.
        defaultSink = found.defaultSink;
        monitorSource = found.monitor;
        return found.devices;
    }

    // Leaves the streams it made in place when it throws; the public open() cleans up through
    // shutDown(). Lock held.
    void open(const std::vector<CaptureRequest> &requests)
    {
        connect();
        const bool wantsSystem = std::any_of(requests.begin(), requests.end(), [](const CaptureRequest &r) {
            return r.source == CaptureSource::System;
        });
        if (wantsSystem && monitorSource.empty())
            probe();
        for (const CaptureRequest &request : requests)
            openStream(request);

        // Shared by all streams: they connect side by side, and the slowest must be ready before
        // it passes.
        Deadline deadline(this, answerSeconds);
        for (;;) {
            bool ready = true;
            for (const auto &stream : streams) {
                const pa_stream_state_t state = pa_stream_get_state(stream->handle);
                if (!PA_STREAM_IS_GOOD(state)) {
                    // A failure here is thrown to the caller. It is not reported to onStopped as
                    // well, because running is still false.
                    const int error = contextError();
                    throw SoundServerFailure(error == PA_ERR_ACCESS ? Kind::AccessDenied : Kind::StreamFailed,
                                             stream->request().source, errorText(error));
                }
                ready = ready && state == PA_STREAM_READY;
            }
            if (ready) {
                // From here on a failure has no waiting caller, so stoppedBySelf() begins to
                // report.
                running = true;
                return;
            }
            if (deadline.passed)
                throw SoundServerFailure(Kind::Timeout, std::nullopt, {});
            pa_threaded_mainloop_wait(mainloop);
        }
    }

    void openStream(const CaptureRequest &request)
    {
        const CaptureSource source = request.source;
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(request.format.sampleRate),
                                  static_cast<std::uint8_t>(request.format.channels)};
        // Checked before anything is created: the channel map and the frame size below rely on a
        // valid spec, and a buffer of less than one frame would ask for empty fragments.
        if (!request.format.isUsable() || !pa_sample_spec_valid(&spec) || request.framesPerBuffer < 1)
            throw SoundServerFailure(Kind::StreamFailed, source, errorText(PA_ERR_INVALID));
        pa_channel_map map;
        // The extending form also finds a map for channel counts without a standard layout, by
        // filling up with auxiliary channels.
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);

        auto stream = std::make_unique<PulseStream>(this, request);
        pa_proplist *properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, streamName(source));
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, streamIdentity(source));
        stream->handle = pa_stream_new_with_proplist(context, streamName(source), &spec, &map, properties);
        pa_proplist_free(properties);
        if (!stream->handle)
            throw SoundServerFailure(Kind::StreamFailed, source, errorText(contextError()));
        // The raw pointer stays valid after the move into the list and serves as user data until
        // releaseStreams() clears the callbacks.
        PulseStream *raw = stream.get();
        streams.push_back(std::move(stream));
        pa_stream_set_state_callback(raw->handle, &Impl::streamStateChanged, raw);
        pa_stream_set_read_callback(raw->handle, &Impl::readable, raw);
        pa_stream_set_moved_callback(
            raw->handle,
            [](pa_stream *, void *userdata) {
                auto *moved = static_cast<PulseStream *>(userdata);
                // The time of the move is noted first, then the timer is set anew from the due
                // times the streams give after it.
                moved->timed.moved(captureClockSeconds());
                moved->owner->scheduleDecision();
            },
            raw);

        pa_buffer_attr attributes;
        std::memset(&attributes, 0xFF, sizeof attributes); // every field: the server's choice
        // The fragment size is in bytes. With 480 frames of stereo float, a frame is 2 × 4 = 8
        // bytes and the server is asked for 3840 bytes at a time; the latency flag below lets it
        // adjust the device to that.
        attributes.fragsize = static_cast<std::uint32_t>(request.framesPerBuffer) * static_cast<std::uint32_t>(pa_frame_size(&spec));
        // Starting corked keeps audio from flowing until start(), so that the streams can all be
        // ready first.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY
                                                          | PA_STREAM_AUTO_TIMING_UPDATE
                                                          | PA_STREAM_INTERPOLATE_TIMING);
        // The microphone goes to the default input and follows it; the call
        // is recorded from the default output's monitor.
        const char *device = source == CaptureSource::System ? monitorSource.c_str() : nullptr;
        if (pa_stream_connect_record(raw->handle, device, &attributes, flags) < 0)
            throw SoundServerFailure(Kind::StreamFailed, source, errorText(contextError()));
    }

    // Uncorks the streams one after the other and waits for each. Does nothing without open
    // streams. Lock held, though the waits release it, so audio of the first stream may already be
    // read while the second is being uncorked.
    void start()
    {
        if (streams.empty())
            return;
        // One instant is given to all streams before the first is uncorked, so they count from the
        // same start although they begin to run one by one.
        const double now = captureClockSeconds();
        for (const auto &stream : streams)
            stream->timed.started(now);
        for (const auto &stream : streams) {
            // Tested on both sides of the wait, because await() watches the connection and not the
            // stream, which may fail while the lock is released.
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream->handle)))
                throw SoundServerFailure(Kind::StreamFailed, stream->request().source, errorText(contextError()));
            await(pa_stream_cork(
                stream->handle, 0, [](pa_stream *, int, void *userdata) {
                    pa_threaded_mainloop_signal(static_cast<Impl *>(userdata)->mainloop, 0);
                },
                this));
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream->handle)))
                throw SoundServerFailure(Kind::StreamFailed, stream->request().source, errorText(contextError()));
        }
    }

    std::vector<CaptureStreamReport> report() const
    {
        // Live figures while there are streams, afterwards those kept by releaseStreams().
        if (streams.empty())
            return lastReport;
        const double now = captureClockSeconds();
        std::vector<CaptureStreamReport> reports;
        for (const auto &stream : streams)
            reports.push_back(stream->timed.report(now));
        return reports;
    }

    void releaseStreams()
    {
        // Taken while the streams still exist. An empty list keeps the earlier report, so closing
        // a second time does not wipe it.
        if (!streams.empty())
            lastReport = report();
        // The timer's callback walks the streams, so it goes before they do.
        if (decisionTimer) {
            pa_threaded_mainloop_get_api(mainloop)->time_free(decisionTimer);
            decisionTimer = nullptr;
        }
        for (const auto &stream : streams) {
            // Cleared before the disconnect, whose state change would otherwise look like a lost
            // stream.
            pa_stream_set_state_callback(stream->handle, nullptr, nullptr);
            pa_stream_set_read_callback(stream->handle, nullptr, nullptr);
            pa_stream_set_moved_callback(stream->handle, nullptr, nullptr);
            pa_stream_disconnect(stream->handle);
            pa_stream_unref(stream->handle);
        }
        streams.clear();
    }

    // Reports the end of the capture once, unless we end it ourselves.
    void stoppedBySelf(const SoundServerFailure &error)
    {
        // Failures before the capture runs are thrown by open() instead, and those while stopping
        // are our own doing. The handler is called from a library callback with the lock held, so
        // it must not call back into stop() or other methods that take the lock.
        if (!running || stopping || reportedStop || !onStopped)
            return;
        reportedStop = true;
        onStopped(error);
    }

    static void contextStateChanged(pa_context *context, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            self->stoppedBySelf(SoundServerFailure(Kind::Lost, std::nullopt, errorText(pa_context_errno(context))));
        // Signals on every change, good or bad, since connect() and await() look at the state
        // themselves.
        pa_threaded_mainloop_signal(self->mainloop, 0);
    }

    static void streamStateChanged(pa_stream *handle, void *userdata)
    {
        auto *stream = static_cast<PulseStream *>(userdata);
        Impl *self = stream->owner;
        const pa_stream_state_t state = pa_stream_get_state(handle);
        if (!PA_STREAM_IS_GOOD(state))
            self->stoppedBySelf(
                SoundServerFailure(Kind::Lost, stream->request().source, errorText(pa_context_errno(self->context))));
        pa_threaded_mainloop_signal(self->mainloop, 0);
    }

    static void readable(pa_stream *handle, std::size_t, void *userdata)
    {
        auto *stream = static_cast<PulseStream *>(userdata);
        stream->owner->read(*stream, handle);
    }

    void read(PulseStream &stream, pa_stream *handle)
    {
        // Samples are 32-bit floats, as openStream() asks for: with two channels a frame is 8
        // bytes, so 3840 readable bytes are 480 frames.
        const std::size_t frameBytes = static_cast<std::size_t>(stream.request().format.channels) * sizeof(float);

        // All that is readable has arrived by now.
        const std::size_t readableBytes = pa_stream_readable_size(handle);
        // libpulse answers -1, the largest size_t, on failure; dividing that would give a huge
        // frame count, so it counts as nothing readable.
        const auto readable = readableBytes == static_cast<std::size_t>(-1)
            ? std::int64_t{0}
            : static_cast<std::int64_t>(readableBytes / frameBytes);
        // Told before the loop takes anything out, with the full amount waiting, because the
        // arrival time belongs to that whole amount and not to the first fragment.
        stream.timed.arrived(captureClockSeconds(), readable);

        for (;;) {
            const void *data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(handle, &data, &bytes) < 0) {
                stoppedBySelf(SoundServerFailure(Kind::Lost, stream.request().source, errorText(contextError())));
                return;
            }
            // No bytes means that the buffer is empty. There is no fragment to drop then, so the
            // loop ends before pa_stream_drop().
            if (bytes == 0)
                break;
            // Bytes without data mark a hole in the recording. Its length is passed on so that the
            // audio after it keeps its place in time.
            const auto frames = static_cast<std::int64_t>(bytes / frameBytes);
            if (data)
                stream.timed.read(std::span(static_cast<const float *>(data), bytes / sizeof(float)));
            else
                stream.timed.skip(frames); // a gap in the stream
            // Needed for holes too: without the drop the next peek would return the same fragment
            // again.
            pa_stream_drop(handle);
        }
        handOut(stream);
        // Reading and handing out may have changed what is held, so the due time is worked out
        // again.
        scheduleDecision();
    }

    // Hands out what the stream has timed.
    void handOut(PulseStream &stream)
    {
        const CaptureRequest &request = stream.request();
        stream.timed.handOut([&](std::span<const float> samples, double time) {
            CaptureBuffer buffer;
            buffer.source = request.source;
            buffer.format = request.format;
            buffer.samples = samples;
            buffer.time = time;
            if (onBuffer && !stopping)
                onBuffer(buffer);
        });
    }

    // Keeps one timer on the main loop for the earliest time a stream's held
    // audio falls due: a stream that goes quiet while it holds some still
    // hands it out then.
    void scheduleDecision()
    {
        // Empty unless some stream holds audio with a due time; otherwise the smallest of them.
        // With 12.40 and 12.25 it becomes 12.25.
        std::optional<double> due;
        for (const auto &stream : streams) {
            if (const std::optional<double> at = stream->timed.decisionDue())
                due = due ? std::min(*due, *at) : *at;
        }
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(mainloop);
        if (!due) {
            // A null time switches the event off but keeps it for later use.
            if (decisionTimer)
                api->time_restart(decisionTimer, nullptr);
            return;
        }
        // Due times are on the capture clock and the timer on libpulse's, so just the difference
        // is carried over. If audio is due in 0.25 s, the timer is set 250000 + 1000 µs ahead; the
        // extra millisecond puts it past the due time. Overdue audio gives 0 and fires after that
        // millisecond. A wait above 60 s is cut to 60, and decisionDue() then schedules the rest.
        const double wait = std::clamp(*due - captureClockSeconds(), 0.0, 60.0);
        const pa_usec_t at = pa_rtclock_now() + static_cast<pa_usec_t>(wait * PA_USEC_PER_SEC) + 1000;
        if (!decisionTimer) {
            decisionTimer = pa_context_rttime_new(context, at, &Impl::decisionDue, this);
            return;
        }
        pa_context_rttime_restart(context, decisionTimer, at);
    }

    static void decisionDue(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
    {
        auto *self = static_cast<Impl *>(userdata);
        const double now = captureClockSeconds();
        // Every stream is moved on to the same instant, not just the one whose time came, so one
        // timer serves them all.
        for (const auto &stream : self->streams) {
            stream->timed.elapse(now);
            self->handOut(*stream);
        }
        // The event does not repeat by itself; it is set again here if anything is still held.
        self->scheduleDecision();
    }

    // Empty when no open stream records this source, or when its TimedStream has nothing to give.
    // Lock held.
    std::optional<double> heldSince(CaptureSource source) const
    {
        for (const auto &stream : streams) {
            if (stream->request().source == source)
                return stream->timed.heldSince();
        }
        return std::nullopt;
    }

    // The default output changed: record the new output's monitor.
    static void serverChanged(pa_context *context, pa_subscription_event_type_t type, std::uint32_t, void *userdata)
    {
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER)
            return;
        // This runs on the loop's thread, where waiting is not possible, so the two lookups are
        // chained through callbacks instead of using await().
        pa_operation *operation = pa_context_get_server_info(
            context,
            [](pa_context *c, const pa_server_info *info, void *data) {
                auto *self = static_cast<Impl *>(data);
                // Server events also come for other changes, such as a new default input; the same
                // output name ends the matter here.
                if (!info || !info->default_sink_name || self->defaultSink == info->default_sink_name)
                    return;
                // Noted before the second lookup, so that further events about the same output do
                // not start it again.
                self->defaultSink = info->default_sink_name;
                pa_operation *lookup = pa_context_get_sink_info_by_name(
                    c, info->default_sink_name,
                    [](pa_context *c2, const pa_sink_info *sink, int eol, void *data2) {
                        auto *impl = static_cast<Impl *>(data2);
                        if (eol != 0 || !sink || !sink->monitor_source_name)
                            return;
                        impl->followMonitor(c2, sink->monitor_source_name);
                    },
                    self);
                if (lookup)
                    pa_operation_unref(lookup);
            },
            userdata);
        if (operation)
            pa_operation_unref(operation);
    }

    void followMonitor(pa_context *c, const char *monitor)
    {
        // Nothing to move when the streams record this monitor already.
        if (monitorSource == monitor)
            return;
        // Stored even without a call stream, so that a later openStream() starts on the current
        // monitor.
        monitorSource = monitor;
        for (const auto &stream : streams) {
            if (stream->request().source != CaptureSource::System)
                continue;
            // The stream is moved in place, without being closed, so the capture goes on. The
            // answer is not awaited; when the move takes effect, the moved callback tells the
            // stream's timing.
            pa_operation *move = pa_context_move_source_output_by_name(c, pa_stream_get_index(stream->handle),
                                                                       monitor, nullptr, nullptr);
            if (move)
                pa_operation_unref(move);
        }
    }

    // Ends everything; afterwards no handler runs.
    void shutDown()
    {
        // Makes a second call harmless, such as the destructor's after stop().
        if (!mainloop)
            return;
        {
            // The lock must be released before the loop is stopped: stopping joins the loop's
            // thread, which needs the lock to finish. Streams go before the context they belong
            // to.
            Lock lock(mainloop);
            stopping = true;
            releaseStreams();
            releaseContext();
        }
        pa_threaded_mainloop_stop(mainloop);
        pa_threaded_mainloop_free(mainloop);
        mainloop = nullptr;
        // Cleared after the thread has ended, so no callback can be using them. The device names
        // go too, which makes the next open() probe again for call audio; lastReport stays for
        // report().
        onBuffer = {};
        onStopped = {};
        defaultSink.clear();
        monitorSource.clear();
        running = false;
        stopping = false;
        reportedStop = false;
    }

    // Called without the lock, which does not exist before the loop does. On failure the pointer
    // is null again, so the object is as if never started and a later call may retry.
    void ensureMainloop()
    {
        if (mainloop)
            return;
        mainloop = pa_threaded_mainloop_new();
        if (!mainloop)
            throw SoundServerFailure(Kind::Unavailable, std::nullopt, errorText(PA_ERR_INTERNAL));
        pa_threaded_mainloop_set_name(mainloop, "kolvi-pulse");
        if (pa_threaded_mainloop_start(mainloop) < 0) {
            pa_threaded_mainloop_free(mainloop);
            mainloop = nullptr;
            throw SoundServerFailure(Kind::Unavailable, std::nullopt, errorText(PA_ERR_INTERNAL));
        }
    }
};

PulseAudioCapture::PulseAudioCapture(QString server, QString clientName)
    : d(std::make_unique<Impl>())
{
    d->server = std::move(server);
    d->clientName = std::move(clientName);
}

PulseAudioCapture::~PulseAudioCapture()
{
    d->shutDown();
}

// Leaves the loop and the connection in place afterwards, also when it throws; a later open() can
// reuse them and the monitor found here.
CaptureDevices PulseAudioCapture::probe()
{
    d->ensureMainloop();
    Impl::Lock lock(d->mainloop);
    return d->probe();
}

void PulseAudioCapture::open(const std::vector<CaptureRequest> &requests, BufferHandler onBuffer,
                             StoppedHandler onStopped)
{
    d->ensureMainloop();
    try {
        Impl::Lock lock(d->mainloop);
        // Opening again without stop() is allowed. With running false, the end of the old streams
        // is not reported; the connection is kept if it is still ready.
        d->running = false;
        d->releaseStreams();
        // After releaseStreams(), which has just stored the old capture's report there.
        d->lastReport.clear();
        d->onBuffer = std::move(onBuffer);
        d->onStopped = std::move(onStopped);
        d->reportedStop = false;
        d->open(requests);
    } catch (...) {
        // Unwinding has released the lock by now, as shutDown() needs in order to join the loop's
        // thread. The handlers passed in are dropped with the rest.
        d->shutDown();
        throw;
    }
}

// Does nothing before open() or after stop(). A failure is thrown but, unlike in open(), the
// streams and the connection stay until they are closed.
void PulseAudioCapture::start()
{
    if (!d->mainloop)
        return;
    Impl::Lock lock(d->mainloop);
    d->start();
}

void PulseAudioCapture::stop()
{
    d->shutDown();
}

std::optional<double> PulseAudioCapture::heldSince(CaptureSource source) const
{
    if (!d->mainloop)
        return std::nullopt;
    Impl::Lock lock(d->mainloop);
    return d->heldSince(source);
}

std::vector<CaptureStreamReport> PulseAudioCapture::report() const
{
    // After stop() no loop thread is left, so the kept report can be read without the lock.
    if (!d->mainloop)
        return d->lastReport;
    Impl::Lock lock(d->mainloop);
    return d->report();
}

} // namespace kolvi
