#include "audio/DurableWAV.h"

#include "audio/WavFailure.h"
#include "files/FileFailure.h"
#include "files/FileSystem.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace kolvi {
namespace {

using Header = std::array<char, DurableWAV::headerSize>;

void put16(char *at, std::uint16_t value)
{
    at[0] = static_cast<char>(value & 0xFF);
    at[1] = static_cast<char>(value >> 8);
}

void put32(char *at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

Header header(std::uint32_t dataBytes)
{
    Header h{};
    std::memcpy(h.data(), "RIFF", 4);
    put32(h.data() + 4, dataBytes + 36);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(h.data() + 16, 16);    // format chunk size
    put16(h.data() + 20, 1);     // integer PCM
    put16(h.data() + 22, 1);     // channels
    put32(h.data() + 24, 16000); // frames per second
    put32(h.data() + 28, 32000); // bytes per second
    put16(h.data() + 32, 2);     // bytes per frame
    put16(h.data() + 34, 16);    // bits per sample
    std::memcpy(h.data() + 36, "data", 4);
    put32(h.data() + 40, dataBytes);
    return h;
}

// Closing a descriptor on Linux releases it even when close() reports an
// error, so it is never closed twice; EINTR is not a failure.
int closeDescriptor(int fd)
{
    if (::close(fd) != 0 && errno != EINTR)
        return errno;
    return 0;
}

} // namespace

DurableWAV::DurableWAV(const QString &path)
    : m_path(path)
{
    // The file is made under a temporary name and takes the path's place
    // only once its header is written: a creation that fails (a full disk)
    // leaves no file of its own behind and whatever was at the path as it
    // was. The rename replaces a link at the path, never what it points at.
    // A recording is the user's alone from its first byte, whatever the
    // umask.
    const QByteArray native = QFile::encodeName(path);
    const QByteArray temporary = QFile::encodeName(FileSystem::temporaryPathFor(path));
    m_fd = ::open(temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        throw WavFailure(WavFailure::Kind::CannotCreate, path, errno);
    const Header empty = header(0);
    if (!FileSystem::writeAt(m_fd, empty.data(), empty.size(), 0)
        || ::rename(temporary.constData(), native.constData()) != 0) {
        const int error = errno;
        closeDescriptor(m_fd);
        ::unlink(temporary.constData());
        throw WavFailure(WavFailure::Kind::CannotCreate, path, error);
    }
}

DurableWAV::~DurableWAV()
{
    if (m_closed || m_fd < 0)
        return;
    try {
        updateHeader();
    } catch (...) {
        // Nothing can be reported from here; repair() fixes the header later.
    }
    closeDescriptor(m_fd);
}

QByteArray DurableWAV::pcm(std::span<const float> samples)
{
    QByteArray bytes(static_cast<qsizetype>(samples.size() * 2), Qt::Uninitialized);
    char *out = bytes.data();
    for (const float sample : samples) {
        double value = std::isfinite(sample) ? static_cast<double>(sample) * 32767.0 : 0.0;
        if (value >= 32767.0)
            value = 32767.0;
        else if (value < -32768.0)
            value = -32768.0;
        const auto word = static_cast<std::uint16_t>(static_cast<std::int16_t>(value)); // truncates toward zero
        *out++ = static_cast<char>(word & 0xFF);
        *out++ = static_cast<char>(word >> 8);
    }
    return bytes;
}

void DurableWAV::append(QByteArrayView block)
{
    const auto n = static_cast<std::uint64_t>(block.size());
    if (m_closed)
        throw WavFailure(WavFailure::Kind::Closed, m_path);
    if (n % 2 != 0)
        throw WavFailure(WavFailure::Kind::PartialSample, m_path);
    if (n > maximumDataBytes - m_bytes)
        throw WavFailure(WavFailure::Kind::SizeLimit, m_path);
    if (n == 0)
        return;

    // Written at the data's end by offset, not through the file position, so
    // a write that failed halfway can leave no stray bytes in front of the
    // next block: the file is cut back to the last whole append.
    const auto end = static_cast<off_t>(headerSize + m_bytes);
    if (!FileSystem::writeAt(m_fd, block.data(), block.size(), end)) {
        const int error = errno;
        [[maybe_unused]] const int ignored = ::ftruncate(m_fd, end);
        throw FileFailure(FileFailure::Operation::Write, m_path, error);
    }
    m_bytes += n;
    if (m_bytes - m_checkpoint >= checkpointBytes) {
        updateHeader();
        m_checkpoint = m_bytes;
    }
}

void DurableWAV::truncate(std::uint64_t bytes)
{
    if (m_closed)
        throw WavFailure(WavFailure::Kind::Closed, m_path);
    if (bytes % 2 != 0)
        throw WavFailure(WavFailure::Kind::PartialSample, m_path);
    if (bytes > m_bytes)
        throw std::invalid_argument("DurableWAV::truncate past the data written");
    if (::ftruncate(m_fd, static_cast<off_t>(headerSize + bytes)) != 0)
        throw FileFailure(FileFailure::Operation::Write, m_path, errno);
    m_bytes = bytes;
    if (m_checkpoint > m_bytes) {
        updateHeader();
        m_checkpoint = m_bytes;
    }
}

void DurableWAV::close()
{
    if (m_closed)
        return;
    updateHeader();
    const int error = closeDescriptor(std::exchange(m_fd, -1));
    if (error != 0)
        throw FileFailure(FileFailure::Operation::Write, m_path, error);
    m_closed = true;
}

void DurableWAV::updateHeader()
{
    const Header current = header(static_cast<std::uint32_t>(m_bytes));
    if (!FileSystem::writeAt(m_fd, current.data(), current.size(), 0) || ::fdatasync(m_fd) != 0)
        throw FileFailure(FileFailure::Operation::Write, m_path, errno);
}

void DurableWAV::repair(const QString &path)
{
    using Op = FileFailure::Operation;
    const QByteArray native = QFile::encodeName(path);
    // A link is refused, not followed: only our own files are repaired.
    const int fd = ::open(native.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw FileFailure(Op::Read, path, errno);
    struct Closer {
        int fd;
        ~Closer() { closeDescriptor(fd); }
    } closer{fd};

    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0)
        throw FileFailure(Op::Read, path, errno);
    const auto fileBytes = static_cast<std::uint64_t>(size);
    if (fileBytes < headerSize || fileBytes - headerSize > maximumDataBytes)
        throw WavFailure(WavFailure::Kind::NotRecording, path);

    Header found{};
    const qint64 got = FileSystem::readAt(fd, found.data(), static_cast<qint64>(found.size()), 0);
    if (got < 0)
        throw FileFailure(Op::Read, path, errno);
    // Everything but the two length fields must be exactly our layout.
    const Header reference = header(0);
    if (static_cast<std::size_t>(got) != found.size() || std::memcmp(found.data(), reference.data(), 4) != 0
        || std::memcmp(found.data() + 8, reference.data() + 8, 32) != 0)
        throw WavFailure(WavFailure::Kind::NotRecording, path);

    const std::uint64_t dataBytes = (fileBytes - headerSize) & ~std::uint64_t{1};
    if (::ftruncate(fd, static_cast<off_t>(headerSize + dataBytes)) != 0)
        throw FileFailure(Op::Write, path, errno);
    const Header repaired = header(static_cast<std::uint32_t>(dataBytes));
    if (!FileSystem::writeAt(fd, repaired.data(), repaired.size(), 0) || ::fdatasync(fd) != 0)
        throw FileFailure(Op::Write, path, errno);
}

} // namespace kolvi
