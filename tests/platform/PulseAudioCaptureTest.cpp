// The capture on a real sound server: the private PulseAudio daemon that
// scripts/test starts (scripts/with-test-pulse). Without it these tests are
// skipped, except the one that needs no server.

#include "AudioFixtures.h"
#include "PulseAudioCapture.h"
#include "SoundServerFailure.h"
#include "StreamClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <mutex>
#include <thread>

using namespace kolvi;
using namespace kolvi::fixtures;
using namespace std::chrono_literals;

namespace {

using PulseAudioCaptureTest = SoundServerTest;

// The buffers a capture handed out, per source.
struct Collected {
    std::mutex mutex;
    struct Buffer {
        std::int64_t frames;
        double time;
        double arrived;
    };
    std::map<CaptureSource, std::vector<Buffer>> buffers;
    std::vector<SoundServerFailure> stops;

    AudioCapture::BufferHandler onBuffer()
    {
        return [this](const CaptureBuffer &buffer) {
            const std::lock_guard lock(mutex);
            buffers[buffer.source].push_back({buffer.frames(), buffer.time, captureClockSeconds()});
        };
    }
    AudioCapture::StoppedHandler onStopped()
    {
        return [this](const SoundServerFailure &error) {
            const std::lock_guard lock(mutex);
            stops.push_back(error);
        };
    }
    std::size_t count(CaptureSource source)
    {
        const std::lock_guard lock(mutex);
        return buffers[source].size();
    }
};

// The format the server gives a source, as pactl reports it ("float32le
// 2ch 48000Hz"): PulseAudio's null sinks run at 44.1 kHz, PipeWire's at
// 48 kHz.
std::optional<CaptureFormat> sourceFormat(const QString &server, const QString &name)
{
    QByteArray listing;
    if (!pactl(server, {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}, &listing))
        return std::nullopt;
    for (const QByteArray &line : listing.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 4 || fields[1] != name.toUtf8())
            continue;
        const QList<QByteArray> spec = fields[3].split(' ');
        if (spec.size() != 3 || !spec[1].endsWith("ch") || !spec[2].endsWith("Hz"))
            return std::nullopt;
        return CaptureFormat{spec[2].chopped(2).toInt(), spec[1].chopped(2).toInt()};
    }
    return std::nullopt;
}

} // namespace

TEST_F(PulseAudioCaptureTest, FindsTheDefaultInputAndTheDefaultOutputsMonitor)
{
    const std::optional<CaptureFormat> input = sourceFormat(server, QStringLiteral("mic"));
    const std::optional<CaptureFormat> monitor = sourceFormat(server, QStringLiteral("spk.monitor"));
    ASSERT_TRUE(input && input->isUsable());
    ASSERT_TRUE(monitor && monitor->isUsable());
    PulseAudioCapture capture(server);
    const CaptureDevices devices = capture.probe();
    ASSERT_TRUE(devices.microphone.has_value());
    ASSERT_TRUE(devices.system.has_value());
    EXPECT_EQ(*devices.microphone, *input);
    EXPECT_EQ(*devices.system, *monitor);
    EXPECT_EQ(devices.microphoneName, QStringLiteral("Microphone"));
    EXPECT_EQ(devices.systemName, QStringLiteral("Speakers"));
}

TEST_F(PulseAudioCaptureTest, AMonitorAsTheDefaultInputIsNoMicrophone)
{
    ASSERT_TRUE(pactl(server, {QStringLiteral("set-default-source"), QStringLiteral("spk.monitor")}));
    PulseAudioCapture capture(server);
    const CaptureDevices devices = capture.probe();
    EXPECT_FALSE(devices.microphone.has_value());
    EXPECT_TRUE(devices.system.has_value());
}

TEST_F(PulseAudioCaptureTest, DeliversTimedBuffersOfBothSourcesUntilStopped)
{
    PulseAudioCapture capture(server);
    const CaptureDevices devices = capture.probe();
    ASSERT_TRUE(devices.system.has_value());
    // The call in the server's own format, in buffers of 10 ms; the
    // microphone converted to another.
    const int systemRate = devices.system->sampleRate;
    const int systemFrames = systemRate / 100;
    Collected collected;
    capture.open({CaptureRequest{CaptureSource::Microphone, CaptureFormat{48000, 1}, 480, 2.0},
                  CaptureRequest{CaptureSource::System, *devices.system, systemFrames, 2.0}},
                 collected.onBuffer(), collected.onStopped());
    const double started = captureClockSeconds();
    capture.start();
    // A second and a half of each: the clock's first half second and a
    // second after it.
    ASSERT_TRUE(waitUntil([&] {
        return collected.count(CaptureSource::Microphone) >= 150 && collected.count(CaptureSource::System) >= 150;
    }));
    capture.stop();
    const std::vector<CaptureStreamReport> reports = capture.report();
    ASSERT_EQ(reports.size(), 2u);
    const std::lock_guard lock(collected.mutex);
    const std::size_t seen = collected.buffers[CaptureSource::Microphone].size();
    for (const auto &[source, buffers] : collected.buffers) {
        SCOPED_TRACE(static_cast<int>(source));
        const int rate = source == CaptureSource::Microphone ? 48000 : systemRate;
        const std::int64_t size = source == CaptureSource::Microphone ? 480 : systemFrames;
        const CaptureStreamReport &report = reports[source == CaptureSource::Microphone ? 0 : 1];
        ASSERT_EQ(report.source, source);
        // The clock settles during the stream's first half second, by a few
        // milliseconds (more on a busy machine); the buffers handed out
        // after that follow each other exactly, but where the stream's times
        // moved on after a loss or came back (the report counts each).
        const double settledFrom = buffers.front().arrived + StreamClock::settleSeconds + 0.05;
        std::size_t firstSettled = 0;
        int moved = 0;
        std::int64_t frames = 0;
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            // Whole buffers, but before the stream holds the next ones back
            // while a busy computer hands them over late.
            EXPECT_LE(buffers[i].frames, size);
            EXPECT_TRUE(buffers[i].frames == size || report.delays + report.anchors > 1 || report.holeFrames > 0) << i;
            // Captured after the start and before it arrived.
            EXPECT_GT(buffers[i].time, started - 0.05);
            EXPECT_LT(buffers[i].time, buffers[i].arrived);
            if (firstSettled == 0 && buffers[i].arrived >= settledFrom)
                firstSettled = i;
            // Timed by their frames: each buffer follows the one before.
            if (i > 0) {
                const double step = static_cast<double>(buffers[i - 1].frames) / rate;
                const bool settled = firstSettled != 0 && i > firstSettled;
                if (settled && std::abs(buffers[i].time - buffers[i - 1].time - step) > 0.001)
                    ++moved;
                else
                    EXPECT_NEAR(buffers[i].time - buffers[i - 1].time, step, settled ? 0.001 : 0.025) << i;
            }
            if (firstSettled != 0 && i >= firstSettled && i + 1 < buffers.size())
                frames += buffers[i].frames;
        }
        EXPECT_LE(moved, report.anchors - 1 + report.returns);
        ASSERT_GT(firstSettled, 0u);
        ASSERT_GE(buffers.size() - firstSettled, 50u);
        if (moved == 0) {
            const double span = buffers.back().time - buffers[firstSettled].time;
            EXPECT_NEAR(span, static_cast<double>(frames) / rate, 0.002);
        }
    }
    EXPECT_TRUE(collected.stops.empty());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(collected.buffers[CaptureSource::Microphone].size(), seen);
}

TEST_F(PulseAudioCaptureTest, AServerThatDiesEndsTheCaptureWithOneError)
{
    // A server of its own, to end it mid-capture.
    PrivatePulseServer own;
    ASSERT_TRUE(own.isRunning());
    PulseAudioCapture capture(own.address());
    const CaptureDevices devices = capture.probe();
    ASSERT_TRUE(devices.microphone && devices.system);
    Collected collected;
    capture.open({CaptureRequest{CaptureSource::Microphone, *devices.microphone, 441},
                  CaptureRequest{CaptureSource::System, *devices.system, 441}},
                 collected.onBuffer(), collected.onStopped());
    capture.start();
    ASSERT_TRUE(waitUntil([&] { return collected.count(CaptureSource::Microphone) > 0; }));
    own.kill();
    ASSERT_TRUE(waitUntil([&] {
        const std::lock_guard lock(collected.mutex);
        return !collected.stops.empty();
    }));
    std::this_thread::sleep_for(100ms);
    capture.stop();
    ASSERT_EQ(collected.stops.size(), 1u);
    EXPECT_EQ(collected.stops[0].kind(), SoundServerFailure::Kind::Lost);
    EXPECT_TRUE(collected.stops[0].message().startsWith(QStringLiteral("The sound server stopped recording ")))
        << collected.stops[0].what();
}

TEST(PulseAudioCaptureWithoutServer, RefusesAtOnceAndStartsNoServer)
{
    QTemporaryDir folder;
    PulseAudioCapture capture(QStringLiteral("unix:") + folder.filePath(QStringLiteral("native")));
    const auto began = std::chrono::steady_clock::now();
    try {
        capture.probe();
        ADD_FAILURE() << "found a server";
    } catch (const SoundServerFailure &failure) {
        EXPECT_EQ(failure.kind(), SoundServerFailure::Kind::Unavailable);
        EXPECT_EQ(failure.message(), QStringLiteral("Could not connect to the sound server (PulseAudio or PipeWire): "
                                                    "Connection refused."));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    EXPECT_NO_THROW(capture.stop());
}
