/*
 * Opens a recording, walks its chunk headers up to "data", and then serves reads relative to that
 * point. The walk runs once, during opening, and sets the offset, length and format that later
 * calls depend on; a reader is handed out only if it succeeds. Reads carry their own position, so
 * no cursor is kept between them. The object owns the file descriptor, which moves with it.
 */
#include "audio/WavReader.h"

#include "base/Failure.h"
#include "files/FileSystem.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <utility>

#include <unistd.h>

namespace kolvi {
std::optional<WavReader> WavReader::open(const QString &path)
{
    // Only a Failure becomes an empty result; other exceptions pass through.
    try {
        return openChecked(path);
    } catch (const Failure &) {
        return std::nullopt;
    }
}

std::optional<WavReader> WavReader::openChecked(const QString &path)
{
    qint64 size = 0;
    const int fd = FileSystem::openForReading(path, size);
    // The reader owns the descriptor from here on, so it is closed on each way out, including a
    // failed walk.
    WavReader reader(fd);
    if (!reader.findData(static_cast<quint64>(size)))
        return std::nullopt;
    return reader;
}

WavReader::WavReader(int fd)
    : m_fd(fd)
{
}

WavReader::WavReader(WavReader &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_fileSize(other.m_fileSize)
    , m_dataOffset(other.m_dataOffset)
    , m_dataBytes(other.m_dataBytes)
    , m_riffWave(other.m_riffWave)
    , m_format(other.m_format)
{
}

WavReader &WavReader::operator=(WavReader &&other) noexcept
{
    // Without this test, assigning a reader to itself would close the descriptor it goes on using.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_fileSize = other.m_fileSize;
        m_dataOffset = other.m_dataOffset;
        m_dataBytes = other.m_dataBytes;
        m_riffWave = other.m_riffWave;
        m_format = other.m_format;
    }
    return *this;
}

WavReader::~WavReader()
{
    if (m_fd >= 0)
        ::close(m_fd); // nothing was written: a close error changes nothing
}

bool WavReader::findData(quint64 fileSize)
{
    m_fileSize = fileSize;
    char riff[12];
    // The read comes first so that the comparisons see filled bytes. A mismatch does not end the
    // walk; it only leaves the format unread.
    m_riffWave = FileSystem::readAt(m_fd, riff, sizeof riff, 0) == sizeof riff && std::memcmp(riff, "RIFF", 4) == 0
                 && std::memcmp(riff + 8, "WAVE", 4) == 0;
    // Just after "RIFF", the RIFF size and "WAVE".
    quint64 position = 12;
    for (;;) {
        char header[8];
        if (FileSystem::readAt(m_fd, header, sizeof header, static_cast<qint64>(position)) != sizeof header)
            return false;
        const quint32 size = qFromLittleEndian<quint32>(header + 4);
        if (std::memcmp(header, "data", 4) == 0) {
            m_dataOffset = position + 8;
            m_dataBytes = size;
            return true;
        }
        // The format is taken only if its chunk precedes "data", as the walk returns there.
        if (m_riffWave && std::memcmp(header, "fmt ", 4) == 0)
            readFormat(position + 8, size);
        // Chunks are padded to an even length. Seeking past the end of a file
        // succeeds, so reaching the next chunk is checked against the size.
        position += 8 + static_cast<quint64>(size) + (size % 2);
        if (position > fileSize)
            return false;
    }
}

void WavReader::readFormat(quint64 position, quint32 size)
{
    // The plain header is 16 bytes; the extensible one (encoding 0xFFFE)
    // carries the real encoding in the first two bytes of its sub-format GUID
    // at byte 24.
    char chunk[26] = {};
    const qint64 wanted = std::min<qint64>(size, sizeof chunk);
    if (size < 16 || FileSystem::readAt(m_fd, chunk, wanted, static_cast<qint64>(position)) != wanted)
        return;
    Format format;
    format.encoding = qFromLittleEndian<quint16>(chunk);
    format.channels = qFromLittleEndian<quint16>(chunk + 2);
    format.sampleRate = qFromLittleEndian<quint32>(chunk + 4);
    format.blockAlign = qFromLittleEndian<quint16>(chunk + 12);
    format.bitsPerSample = qFromLittleEndian<quint16>(chunk + 14);
    // An extensible header too short to hold the sub-format gets encoding 0.
    if (format.encoding == 0xFFFE)
        format.encoding = wanted >= 26 ? qFromLittleEndian<quint16>(chunk + 24) : 0;
    m_format = format;
}

quint64 WavReader::storedBytes() const noexcept
{
    // With samples at 44, a header length of 2000 and a file of 1044 bytes, this gives 1000. The
    // inner minimum keeps the unsigned subtraction from wrapping below zero.
    return std::min(m_dataBytes, m_fileSize - std::min(m_fileSize, m_dataOffset));
}

qint64 WavReader::read(quint64 position, char *buffer, qint64 size) const
{
    // This also ensures that the subtraction below cannot wrap.
    if (position >= m_dataBytes || size <= 0)
        return 0;
    const quint64 wanted = std::min(static_cast<quint64>(size), m_dataBytes - position);
    return FileSystem::readAt(m_fd, buffer, static_cast<qint64>(wanted), static_cast<qint64>(m_dataOffset + position));
}

} // namespace kolvi
