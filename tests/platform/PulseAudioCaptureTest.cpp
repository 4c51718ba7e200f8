// The capture on a real sound server: the private PulseAudio daemon that
// scripts/test starts (scripts/with-test-pulse). Without it these tests are
// skipped, except the one that needs no server.

#include "AudioFixtures.h"
#include "PulseAudioCapture.h"
#include "SoundServerFailure.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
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

} // namespace

TEST_F(PulseAudioCaptureTest, FindsTheDefaultInputAndTheDefaultOutputsMonitor)
{
    PulseAudioCapture capture(server);
    const CaptureDevices devices = capture.probe();
    ASSERT_TRUE(devices.microphone.has_value());
    ASSERT_TRUE(devices.system.has_value());
    EXPECT_EQ(*devices.microphone, (CaptureFormat{44100, 2}));
    EXPECT_EQ(*devices.system, (CaptureFormat{44100, 2}));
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
    Collected collected;
    capture.open({CaptureRequest{CaptureSource::Microphone, CaptureFormat{48000, 1}, 480},
                  CaptureRequest{CaptureSource::System, *devices.system, 441}},
                 collected.onBuffer(), collected.onStopped());
    const double started = captureClockSeconds();
    capture.start();
    ASSERT_TRUE(waitUntil([&] {
        return collected.count(CaptureSource::Microphone) >= 100 && collected.count(CaptureSource::System) >= 100;
    }));
    capture.stop();
    const std::lock_guard lock(collected.mutex);
    const std::size_t seen = collected.buffers[CaptureSource::Microphone].size();
    for (const auto &[source, buffers] : collected.buffers) {
        SCOPED_TRACE(static_cast<int>(source));
        const int rate = source == CaptureSource::Microphone ? 48000 : 44100;
        const std::int64_t size = source == CaptureSource::Microphone ? 480 : 441;
        for (std::size_t i = 0; i < buffers.size(); ++i) {
            EXPECT_EQ(buffers[i].frames, size);
            // Captured after the start and before it arrived.
            EXPECT_GT(buffers[i].time, started - 0.05);
            EXPECT_LT(buffers[i].time, buffers[i].arrived);
            // Timed by their frames: each buffer follows the one before.
            // The anchor settles during the first buffers, by a few
            // milliseconds on a busy machine; after that the step is exact.
            if (i > 0) {
                const double settling = i <= 2 ? 0.02 : 0.005;
                EXPECT_NEAR(buffers[i].time - buffers[i - 1].time, static_cast<double>(size) / rate, settling) << i;
            }
        }
        const double span = buffers.back().time - buffers.front().time;
        EXPECT_NEAR(span, static_cast<double>(size * static_cast<std::int64_t>(buffers.size() - 1)) / rate, 0.010);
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
