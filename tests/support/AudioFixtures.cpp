#include "AudioFixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <numbers>
#include <thread>

namespace kolvi::fixtures {
namespace {

std::uint32_t u32(const QByteArray &bytes, int at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

std::uint16_t u16(const QByteArray &bytes, int at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at])
                                      | static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

} // namespace

WavRecording readWav(const QString &path)
{
    WavRecording wav;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return wav;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 44)
        return wav;
    wav.sampleRate = u32(bytes, 24);
    wav.channels = u16(bytes, 22);
    wav.bitsPerSample = u16(bytes, 34);
    wav.dataBytes = u32(bytes, 40);
    const auto data = static_cast<std::uint32_t>(bytes.size() - 44);
    wav.valid = bytes.startsWith("RIFF") && bytes.mid(8, 8) == "WAVEfmt " && u16(bytes, 20) == 1
        && bytes.mid(36, 4) == "data" && u32(bytes, 4) == data + 36 && wav.dataBytes == data && data % 2 == 0;
    wav.samples.resize(data / 2);
    for (std::size_t i = 0; i < wav.samples.size(); ++i)
        wav.samples[i] = static_cast<std::int16_t>(u16(bytes, 44 + static_cast<int>(2 * i)));
    return wav;
}

std::vector<float> sine(double frequency, double seconds, int rate, float amplitude, int channels, std::int64_t first)
{
    const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(first + static_cast<std::int64_t>(i)) / rate));
        for (int c = 0; c < channels; ++c)
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = value;
    }
    return samples;
}

std::vector<float> constant(float value, std::int64_t frames, int channels)
{
    return std::vector<float>(static_cast<std::size_t>(frames * channels), value);
}

double rms(std::span<const std::int16_t> samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (const std::int16_t s : samples)
        sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size())) / 32767.0;
}

double toneFrequency(std::span<const std::int16_t> samples, int rate)
{
    std::int64_t crossings = 0;
    std::int64_t first = -1;
    std::int64_t last = -1;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (first < 0)
                first = static_cast<std::int64_t>(i);
            last = static_cast<std::int64_t>(i);
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

std::int64_t loudSamples(std::span<const std::int16_t> samples, int threshold)
{
    std::int64_t count = 0;
    for (const std::int16_t s : samples)
        count += std::abs(static_cast<int>(s)) >= threshold;
    return count;
}

std::optional<QString> testPulseServer()
{
    const QString server = qEnvironmentVariable("KOLVI_TEST_PULSE_SERVER");
    if (server.isEmpty())
        return std::nullopt;
    return server;
}

bool pactl(const QString &server, const QStringList &arguments)
{
    return runProgram(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + server} + arguments) == 0;
}

struct Playback::Process {
    QProcess process;
};

Playback::Playback(const QString &server, const QString &sink, const QString &file, std::chrono::milliseconds latency)
    : m_process(new Process)
{
    m_process->process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process->process.start(QStringLiteral("paplay"), {QStringLiteral("--server=") + server, QStringLiteral("--device=") + sink,
                                                        QStringLiteral("--latency-msec=") + QString::number(latency.count()),
                                                        file});
    m_process->process.waitForStarted(5000);
}

Playback::~Playback()
{
    if (m_process->process.state() != QProcess::NotRunning) {
        m_process->process.kill();
        m_process->process.waitForFinished(5000);
    }
    delete m_process;
}

bool Playback::finish()
{
    return m_process->process.waitForFinished(60000) && m_process->process.exitStatus() == QProcess::NormalExit
        && m_process->process.exitCode() == 0;
}

struct PrivatePulseServer::State {
    QTemporaryDir folder;
    QProcess daemon;
    bool running = false;
};

PrivatePulseServer::PrivatePulseServer()
    : m_state(new State)
{
    const QString base = m_state->folder.path();
    QFile script(base + QStringLiteral("/default.pa"));
    if (!m_state->folder.isValid() || !QDir().mkpath(base + QStringLiteral("/xdg"))
        || !QDir().mkpath(base + QStringLiteral("/home")) || !script.open(QIODevice::WriteOnly))
        return;
    QFile::setPermissions(base + QStringLiteral("/xdg"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    script.write("load-module module-native-protocol-unix auth-anonymous=1\n"
                 "load-module module-null-sink sink_name=spk\n"
                 "load-module module-null-sink sink_name=micfeed\n"
                 "load-module module-remap-source source_name=mic master=micfeed.monitor\n"
                 "set-default-sink spk\n"
                 "set-default-source mic\n");
    script.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), base + QStringLiteral("/xdg"));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    m_state->daemon.setProcessEnvironment(environment);
    m_state->daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_state->daemon.setStandardOutputFile(QProcess::nullDevice());
    m_state->daemon.start(QStringLiteral("pulseaudio"),
                          {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                           QStringLiteral("--disallow-exit"), QStringLiteral("-n"), QStringLiteral("--file=") + script.fileName(),
                           QStringLiteral("--log-target=file:") + base + QStringLiteral("/pulse.log")});
    if (!m_state->daemon.waitForStarted(5000))
        return;
    m_state->running = waitUntil([&] { return pactl(address(), {QStringLiteral("info")}); }, std::chrono::seconds(10));
}

PrivatePulseServer::~PrivatePulseServer()
{
    kill();
    delete m_state;
}

bool PrivatePulseServer::isRunning() const
{
    return m_state->running;
}

QString PrivatePulseServer::address() const
{
    return QStringLiteral("unix:") + m_state->folder.path() + QStringLiteral("/xdg/pulse/native");
}

void PrivatePulseServer::kill()
{
    if (m_state->daemon.state() != QProcess::NotRunning) {
        m_state->daemon.kill();
        m_state->daemon.waitForFinished(5000);
    }
    m_state->running = false;
}

bool soxSynth(const QString &path, const QStringList &format, const QStringList &synth)
{
    return runProgram(QStringLiteral("sox"), QStringList{QStringLiteral("-n")} + format + QStringList{path}
                                                 + QStringList{QStringLiteral("synth")} + synth)
        == 0;
}

void SoundServerTest::SetUp()
{
    const std::optional<QString> found = testPulseServer();
    if (!found)
        GTEST_SKIP() << "No test sound server (KOLVI_TEST_PULSE_SERVER): run the tests through scripts/test or "
                        "scripts/with-test-pulse.";
    server = *found;
}

void SoundServerTest::TearDown()
{
    if (server.isEmpty())
        return;
    for (const QString &module : m_modules)
        pactl(server, {QStringLiteral("unload-module"), module});
    pactl(server, {QStringLiteral("set-default-sink"), QStringLiteral("spk")});
    pactl(server, {QStringLiteral("set-default-source"), QStringLiteral("mic")});
}

QString SoundServerTest::loadModule(const QStringList &arguments)
{
    QByteArray index;
    EXPECT_EQ(runProgram(QStringLiteral("pactl"),
                         QStringList{QStringLiteral("--server=") + server, QStringLiteral("load-module")} + arguments,
                         &index),
              0);
    m_modules.push_back(QString::fromUtf8(index.trimmed()));
    return m_modules.back();
}

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_saved;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_savedHandler);
}

int runProgram(const QString &program, const QStringList &arguments, QByteArray *output,
               std::chrono::milliseconds timeout)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return -1;
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace kolvi::fixtures
