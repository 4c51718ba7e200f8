/*
 * Gives the tests what they need from outside their own process: programs run with a time limit,
 * sound servers and sources, WAV files and the arithmetic to judge them, and limits on file size
 * and disk space. Whatever starts a program rests on Child, which forks, executes, captures and
 * reaps; runProgram() uses it for one run to the end, while Playback and PrivatePulseServer keep a
 * child for as long as they live. The sound server fixture remembers the modules it loads and
 * unloads them after the test. runOnSmallDisk() forks without executing anything and gets its
 * result back through a pipe.
 */
#include "AudioFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kolvi::fixtures {
namespace {

// A child process started with fork and exec (not QProcess, whose spawning
// ThreadSanitizer cannot follow), with its standard output captured or
// thrown away and a few environment variables set.
class Child {
public:
    // `ownGroup`: the child leads a process group of its own, which
    // terminateGroup() ends with everything it started.
    Child(const QString &program, const QStringList &arguments, bool captureOutput,
          const std::vector<std::pair<QByteArray, QByteArray>> &environment = {}, bool ownGroup = false)
    {
        // All strings and pointer arrays are built before the fork, because allocating in the
        // child could wait forever on a lock that another thread held at that moment.
        std::vector<QByteArray> words{QFile::encodeName(program)};
        for (const QString &argument : arguments)
            words.push_back(argument.toLocal8Bit());
        // These pointers refer into `words`, which must not change once they are taken.
        std::vector<char *> argv;
        for (QByteArray &word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<QByteArray> variables;
        for (char **entry = environ; *entry; ++entry) {
            const QByteArray variable(*entry);
            // Inherited entries that the caller sets are left out, so no name appears twice. The
            // '=' is part of the match: setting PULSE_SERVER does not drop a PULSE_SERVER_X.
            const bool replaced = std::any_of(environment.begin(), environment.end(), [&](const auto &pair) {
                return variable.startsWith(pair.first + '=');
            });
            if (!replaced)
                variables.push_back(variable);
        }
        for (const auto &[name, value] : environment) {
            // A null value removes the variable from the child's environment; an empty but
            // non-null one sets it to nothing.
            if (!value.isNull())
                variables.push_back(name + '=' + value);
        }
        std::vector<char *> envp;
        for (QByteArray &variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        int pipe[2] = {-1, -1};
        // On failure m_pid stays -1, so started() is false and finish() gives -1.
        if (captureOutput && ::pipe2(pipe, O_CLOEXEC) != 0)
            return;
        // Opened close-on-exec like the pipe; the copies made by dup2 lose that flag, so the
        // program inherits only descriptors 0, 1 and 2 from here.
        const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls until exec.
            if (ownGroup)
                ::setpgid(0, 0);
            ::dup2(devNull, 0);
            ::dup2(captureOutput ? pipe[1] : devNull, 1);
            // Without capture the standard error stays the tests' own, so the program's complaints
            // remain visible.
            if (captureOutput)
                ::dup2(pipe[1], 2);
            ::execvpe(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(devNull);
        // The parent has to give up the write end, or reading would never come to an end of file.
        if (captureOutput) {
            ::close(pipe[1]);
            m_output = pipe[0];
        }
    }
    ~Child()
    {
        // Ends the child alone; processes it started are reached only through terminateGroup().
        kill();
        if (m_output >= 0)
            ::close(m_output);
    }
    // A copy would signal the same process and close the same descriptor a second time.
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // Tells only that the fork succeeded. A program that cannot be executed still counts as
    // started and ends with code 127.
    bool started() const { return m_pid > 0; }

    // The exit code once it ended, or -1 (also when it took longer than
    // `timeout`, and then it is killed).
    int finish(std::chrono::milliseconds timeout, QByteArray *output = nullptr)
    {
        if (m_pid <= 0)
            return -1;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        for (;;) {
            // Emptied in every round: a child that fills the pipe would block on writing and never
            // end.
            drain(output);
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid)
                break;
            // Either the deadline has passed or waitpid() failed; output read so far stays with
            // the caller.
            if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
                kill();
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The child is reaped and its number may be given out again, so the destructor must not
        // signal it.
        m_pid = -1;
        // Fetches what the child wrote between the last drain and its end.
        drain(output);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void kill()
    {
        // Needed for more than speed: kill() with -1 would signal every process the tests may
        // signal.
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // SIGKILL cannot be caught or ignored, so the wait above needs no deadline.
        m_pid = -1;
    }

    // Asks the child's process group to end and waits for the child, which
    // may tidy up first; the group is killed when it takes longer than
    // `timeout`.
    void terminateGroup(std::chrono::milliseconds timeout) { signalAndWait(SIGTERM, -m_pid, timeout); }

    // Whether it still runs; a child found ended is reaped and forgotten, so
    // that no later signal reaches a process that took its number.
    bool running()
    {
        int status = 0;
        // Nonzero covers both a child just reaped and a failed wait; in either case there is
        // nothing left to signal.
        if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) != 0)
            m_pid = -1;
        return m_pid > 0;
    }

private:
    // Sends `signal` to `target` (the child, or its group) and waits for the
    // child; `target` gets SIGKILL when the child takes longer than `timeout`.
    void signalAndWait(int signal, pid_t target, std::chrono::milliseconds timeout)
    {
        // With m_pid at -1, terminateGroup() would hand over 1 as the target, so nothing may be
        // sent.
        if (m_pid <= 0)
            return;
        ::kill(target, signal);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        // Zero means still running; a reaped child or a failed wait ends the loop.
        while (::waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(target, SIGKILL);
                ::waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_pid = -1;
    }

    // Takes what is in the pipe now and never waits for more. With a null `output` the bytes are
    // read and thrown away, which still keeps the child from blocking.
    void drain(QByteArray *output)
    {
        if (m_output < 0)
            return;
        char buffer[4096];
        for (;;) {
            pollfd ready{m_output, POLLIN, 0};
            // A closed write end also counts as ready, and the read below then returns 0.
            if (::poll(&ready, 1, 0) <= 0)
                return;
            const ssize_t got = ::read(m_output, buffer, sizeof buffer);
            if (got <= 0) {
                ::close(m_output);
                // Later drains return at once, and the destructor does not close the descriptor
                // again.
                m_output = -1;
                return;
            }
            if (output)
                output->append(buffer, got);
        }
    }

    pid_t m_pid = -1;
    int m_output = -1;
};

} // namespace

// Little-endian, read from the highest byte down: 44 AC 00 00 gives 0, 0, 0xAC and then 0xAC44,
// which is 44100. The cast to an unsigned byte keeps 0xAC from being extended as a negative
// number. The caller makes sure that four bytes exist at `at`.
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

// Reads only the plain layout of a 44-byte header followed directly by the samples; a file with
// further chunks before the data comes out as not valid.
WavRecording readWav(const QString &path)
{
    WavRecording wav;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return wav;
    const QByteArray bytes = file.readAll();
    // Keeps every fixed offset below inside the file.
    if (bytes.size() < 44)
        return wav;
    wav.sampleRate = u32(bytes, 24);
    wav.channels = u16(bytes, 22);
    wav.bitsPerSample = u16(bytes, 34);
    wav.dataBytes = u32(bytes, 40);
    const auto data = static_cast<std::uint32_t>(bytes.size() - 44);
    // The RIFF size leaves out its own first 8 bytes: with 1000 bytes of samples the file has
    // 1044, the RIFF field must say 1036 and the data field 1000. A header not brought up to date
    // after writing fails here.
    wav.valid = bytes.startsWith("RIFF") && bytes.mid(8, 8) == "WAVEfmt " && u16(bytes, 20) == 1
        && bytes.mid(36, 4) == "data" && u32(bytes, 4) == data + 36 && wav.dataBytes == data && data % 2 == 0;
    // Sized by the file and not by the header, so the samples can be looked at even when the sizes
    // disagree. An odd last byte is left out.
    wav.samples.resize(data / 2);
    for (std::size_t i = 0; i < wav.samples.size(); ++i)
        wav.samples[i] = static_cast<std::int16_t>(u16(bytes, 44 + static_cast<int>(2 * i)));
    return wav;
}

// `first` is the position of the first frame within a longer tone, so blocks made one after the
// other join without a jump in phase: half a second at 48000 is 24000 frames, and the next block
// passes 24000. Channels are interleaved and carry the same value; with two, frame 3 fills samples
// 6 and 7.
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

// Relative to full scale: a steady level of 16384 gives about 0.5. Silence and an empty span both
// give 0.
double rms(std::span<const std::int16_t> samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (const std::int16_t s : samples)
        sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size())) / 32767.0;
}

// Counts the steps from below zero to zero or above. Three of them at 48, 96 and 144 enclose two
// periods, so at a rate of 48000 the result is 2 * 48000 / 96 = 1000 Hz. Measuring from first to
// last crossing leaves out the partial periods at the ends.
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
    // One crossing encloses no period, and first and last would be equal in the division.
    if (crossings < 2)
        return 0;
    return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

std::int64_t loudSamples(std::span<const std::int16_t> samples, int threshold)
{
    std::int64_t count = 0;
    // Widened to int first, so that the absolute value of -32768 fits; a sample right at the
    // threshold counts.
    for (const std::int16_t s : samples)
        count += std::abs(static_cast<int>(s)) >= threshold;
    return count;
}

// An empty variable is treated like one that is not set.
std::optional<QString> testPulseServer()
{
    const QString server = qEnvironmentVariable("KOLVI_TEST_PULSE_SERVER");
    if (server.isEmpty())
        return std::nullopt;
    return server;
}

bool pactl(const QString &server, const QStringList &arguments, QByteArray *output)
{
    return runProgram(QStringLiteral("pactl"), QStringList{QStringLiteral("--server=") + server} + arguments, output) == 0;
}

// Child is local to this source file, so the header can know only a pointer to this wrapper.
struct Playback::Process {
    std::unique_ptr<Child> child;
};

// Returns as soon as paplay is forked, without waiting for sound.
Playback::Playback(const QString &server, const QString &sink, const QString &file, std::chrono::milliseconds latency)
    : m_process(new Process)
{
    m_process->child = std::make_unique<Child>(
        QStringLiteral("paplay"),
        QStringList{QStringLiteral("--server=") + server, QStringLiteral("--device=") + sink,
                    QStringLiteral("--latency-msec=") + QString::number(latency.count()), file},
        false);
}

Playback::~Playback()
{
    // Destroying the child kills a playback still under way.
    delete m_process;
}

bool Playback::finish()
{
    // Also false when called again: the first call has reaped the child, and Child then answers
    // -1.
    return m_process->child->finish(std::chrono::seconds(60)) == 0;
}

struct PrivatePulseServer::State {
    QTemporaryDir folder;
    // scripts/with-test-pulse serving the folder, leader of the group of the
    // server's processes.
    std::unique_ptr<Child> script;
    // The outcome of the start, cleared by kill(); the server itself is not asked again.
    bool running = false;
};

PrivatePulseServer::PrivatePulseServer()
    : m_state(new State)
{
    const QString base = m_state->folder.path();
    if (!m_state->folder.isValid())
        return;
    // The command run by the script touches this file and then waits for SIGTERM. The path goes in
    // as $1, so the shell does not interpret characters in it.
    const QString ready = base + QStringLiteral("/ready");
    // The server of the kind the tests run on (KOLVI_TEST_SOUND_SERVER, as
    // set by the script that started the tests), made as theirs is.
    m_state->script = std::make_unique<Child>(
        QStringLiteral(KOLVI_SOURCE_DIR "/scripts/with-test-pulse"),
        QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("trap 'exit 0' TERM; touch \"$1\" && sleep infinity & wait"),
                    QStringLiteral("sh"), ready},
        false,
        std::vector<std::pair<QByteArray, QByteArray>>{{"KOLVI_TEST_SOUND_SERVER_FOLDER", QFile::encodeName(base)},
                                                       {"PULSE_SERVER", QByteArray()}},
        true);
    if (!m_state->script->started())
        return;
    // The wait also ends when the script does, so a failed start does not cost the full minute;
    // the second look at the file tells the two endings apart.
    m_state->running = waitUntil([&] { return QFile::exists(ready) || !m_state->script->running(); },
                                 std::chrono::seconds(60))
        && QFile::exists(ready);
}

PrivatePulseServer::~PrivatePulseServer()
{
    // Must come before the state is deleted, since that removes the folder the server's processes
    // work in. There is no script when the folder could not be made.
    if (m_state->script)
        m_state->script->terminateGroup(std::chrono::seconds(20));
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
    // The process that answers on the address, as a crash would end it.
    QFile pidFile(m_state->folder.path() + QStringLiteral("/xdg/pulse/pid"));
    // Without a readable positive number nothing is signalled; 0 would mean the tests' own process
    // group. The script is left alone here and ended by the destructor.
    if (pidFile.open(QIODevice::ReadOnly)) {
        bool number = false;
        const pid_t pid = pidFile.readAll().trimmed().toInt(&number);
        if (number && pid > 0)
            ::kill(pid, SIGKILL);
    }
    m_state->running = false;
}

// The order matters to sox: format options apply to the file named after them, and the effect
// comes last.
bool soxSynth(const QString &path, const QStringList &format, const QStringList &synth)
{
    return runProgram(QStringLiteral("sox"), QStringList{QStringLiteral("-n")} + format + QStringList{path}
                                                 + QStringList{QStringLiteral("synth")} + synth)
        == 0;
}

void SoundServerTest::SetUp()
{
    const std::optional<QString> found = testPulseServer();
    // Leaves SetUp at once with `server` empty, which is how TearDown, run even after a skip,
    // knows there is nothing to undo.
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
    // The tests share one server, so the defaults are put back for the next one.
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
    // The printed index without its line end is what unload-module takes in TearDown.
    m_modules.push_back(QString::fromUtf8(index.trimmed()));
    return m_modules.back();
}

bool SoundServerTest::makeSource(const QString &name, const QString &monitor)
{
    QByteArray index;
    if (runProgram(QStringLiteral(KOLVI_SOURCE_DIR "/scripts/make-test-source"),
                   {QStringLiteral("--server=") + server, name, monitor}, &index)
        != 0)
        return false;
    m_modules.push_back(QString::fromUtf8(index.trimmed()));
    return true;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    // Without this, a write beyond the limit would end the process; ignored, the signal lets the
    // write fail with an error the tested code can handle.
    m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_saved;
    // Only the soft limit is lowered, so the destructor can raise it again without privileges. It
    // holds for the whole process, not just the calling thread.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    // Restored after the limit is lifted, so that no write can meet the limit with the old handler
    // in place.
    std::signal(SIGXFSZ, m_savedHandler);
}

namespace {

// Goes on after a partial write or an interruption, so true means that every byte was taken.
bool writeWhole(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool writeProcFile(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = writeWhole(fd, text.constData(), static_cast<std::size_t>(text.size()));
    // Closing comes first in the condition, so the descriptor is released even when the write
    // failed.
    return ::close(fd) == 0 && written;
}

} // namespace

// Runs `body` in a forked child that sees a tmpfs of `bytes` over `folder`, which must exist. Only
// the returned bytes come back: variables that `body` changes and test failures it records stay in
// the child. The result is null when nothing can be mounted, and empty with a recorded failure
// when something else goes wrong.
std::optional<QByteArray> runOnSmallDisk(const QString &folder, std::uint64_t bytes,
                                         const std::function<QByteArray()> &body)
{
    // Kept apart from 1, for an exception in `body`, and 2, for a result that could not be sent.
    constexpr int cannotMount = 77;
    const QByteArray target = QFile::encodeName(folder);
    const QByteArray options = "size=" + QByteArray::number(static_cast<qulonglong>(bytes));
    // Read before the child enters a user namespace, where getuid() would no longer give the outer
    // number. "0 1000 1" makes the outer user 1000 root inside, for that one number.
    const QByteArray uidMap = "0 " + QByteArray::number(::getuid()) + " 1";
    const QByteArray gidMap = "0 " + QByteArray::number(::getgid()) + " 1";
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
        return QByteArray();
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        ADD_FAILURE() << "no child";
        return QByteArray();
    }
    if (child == 0) {
        ::close(channel[0]);
        // Root gets a mount namespace of its own at once; anyone else through
        // a user namespace in which they are root.
        if (::unshare(CLONE_NEWNS) != 0) {
            // The kernel lets an unprivileged process write gid_map only after setgroups is
            // denied, so this order has to stay.
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeProcFile("/proc/self/setgroups", "deny")
                || !writeProcFile("/proc/self/uid_map", uidMap) || !writeProcFile("/proc/self/gid_map", gidMap))
                ::_exit(cannotMount);
        }
        // Made private first, so that the new mount cannot spread to the namespace the tests run
        // in.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
            ::_exit(cannotMount);
        QByteArray result;
        // An exception must not leave this block, or the child would carry on as a second copy of
        // the test run. For the same reason it leaves through _exit, which skips exit handlers.
        try {
            result = body();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(writeWhole(channel[1], result.constData(), static_cast<std::size_t>(result.size())) ? 0 : 2);
    }
    ::close(channel[1]);
    QByteArray result;
    char buffer[4096];
    // Read to the end before waiting: a child with a result larger than the pipe holds could not
    // finish otherwise. The end comes only because the parent closed its own write end above.
    for (;;) {
        const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        result.append(buffer, n);
    }
    ::close(channel[0]);
    int status = -1;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Looked at before the general check, which would report the missing mount as a failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == cannotMount)
        return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the child on the small disk ended with status " << status;
        return QByteArray();
    }
    return result;
}

// Captures standard output and standard error together. Gives the exit code, 127 when the program
// cannot be executed, and -1 when it could not be started, was ended by a signal or ran past
// `timeout`.
int runProgram(const QString &program, const QStringList &arguments, QByteArray *output,
               std::chrono::milliseconds timeout)
{
    Child child(program, arguments, true);
    return child.finish(timeout, output);
}

// The condition is tried at least once, even with a timeout of zero. No event loop runs in
// between, so a condition that depends on queued Qt events of this thread must run them itself.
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
