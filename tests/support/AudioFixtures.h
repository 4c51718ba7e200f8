#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace kolvi::fixtures {

// Little-endian unsigned numbers at a byte offset of a file's bytes.
std::uint32_t u32(const QByteArray &bytes, int at);
std::uint16_t u16(const QByteArray &bytes, int at);

// A recording as the recorders write it: the 44-byte header and 16-bit
// samples, with what the header says checked against the file.
struct WavRecording {
    bool valid = false; // our layout, and the length fields match the file
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t dataBytes = 0; // as the header says
    std::vector<std::int16_t> samples;

    double seconds() const { return sampleRate ? static_cast<double>(samples.size()) / sampleRate : 0; }
};
WavRecording readWav(const QString &path);

// `seconds` of a sine of `frequency` Hz, interleaved over `channels`, from
// frame `first` of the tone on.
std::vector<float> sine(double frequency, double seconds, int rate, float amplitude, int channels = 1,
                        std::int64_t first = 0);
// `frames` frames of the same value on every channel.
std::vector<float> constant(float value, std::int64_t frames, int channels = 1);

double rms(std::span<const std::int16_t> samples);
// The frequency of a tone, from its rising zero crossings.
double toneFrequency(std::span<const std::int16_t> samples, int rate);
// The samples whose magnitude is at least `threshold` (full scale 32767).
std::int64_t loudSamples(std::span<const std::int16_t> samples, int threshold);

// The address of the private sound server that scripts/test starts for the
// tests (KOLVI_TEST_PULSE_SERVER), if any.
std::optional<QString> testPulseServer();

// The test sound server: runs `pactl` on it (true when it succeeded; what
// it printed goes to `output` when given), and plays files into its sinks.
bool pactl(const QString &server, const QStringList &arguments, QByteArray *output = nullptr);
class Playback {
public:
    // Starts playing `file` into `sink`, with the given latency (a low one
    // keeps the sink's own latency low, at the risk of gaps under load).
    Playback(const QString &server, const QString &sink, const QString &file,
             std::chrono::milliseconds latency = std::chrono::milliseconds(200));
    ~Playback();
    // Waits for the end of the file; whether it played to its end.
    bool finish();

private:
    struct Process;
    Process *m_process;
};

// A sound server of its own for one test, of the kind the tests run on
// (KOLVI_TEST_SOUND_SERVER: PulseAudio unless it says PipeWire), made by
// scripts/with-test-pulse in a temporary folder with the same devices as the
// shared one ("spk" the output, "mic" the input), for tests that end it on
// purpose. Stopped when destroyed.
class PrivatePulseServer {
public:
    PrivatePulseServer();
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer &) = delete;
    PrivatePulseServer &operator=(const PrivatePulseServer &) = delete;

    // Whether it started and answers.
    bool isRunning() const;
    QString address() const;
    // Ends the process that answers on its address at once, as a crash
    // would.
    void kill();

private:
    struct State;
    State *m_state;
};

// Writes a file with sox: `synth` arguments after "sox -n <format> <path>".
bool soxSynth(const QString &path, const QStringList &format, const QStringList &synth);

// Tests on the private sound server of scripts/test: skipped when there is
// none; whatever a test changed on the server (default devices, modules it
// loaded) is put back afterwards, since the audio tests share it.
class SoundServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads a module on the server until the test ends; its index.
    QString loadModule(const QStringList &arguments);
    // Makes an input named `name` that hears `monitor`, as the server's own
    // "mic" hears "micfeed.monitor" (scripts/make-test-source), until the
    // test ends; whether it was made.
    bool makeSource(const QString &name, const QString &monitor);

    QString server;

private:
    std::vector<QString> m_modules;
};

// Limits the size of the files this process writes, so that a write fails
// (as root too); the limit is lifted again when it goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};

// Runs `body` in a forked child that has a mount namespace of its own with
// a tmpfs of `bytes` mounted at `folder` (an existing empty folder): a disk
// that really fills up, files sharing its room, seen only by that child.
// `body`'s result is handed back through a pipe; nothing when the system
// lets this process mount nothing (neither as root nor in a user namespace)
// or the child did not end normally. The child must not touch what it shares
// with this process's other threads.
std::optional<QByteArray> runOnSmallDisk(const QString &folder, std::uint64_t bytes,
                                         const std::function<QByteArray()> &body);

// Runs a program to its end; its exit code, or -1 when it could not run or
// took longer than `timeout`. Its output goes to `output` when given.
int runProgram(const QString &program, const QStringList &arguments, QByteArray *output = nullptr,
               std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Polls `condition` until it holds or `timeout` passed; whether it held.
bool waitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace kolvi::fixtures
