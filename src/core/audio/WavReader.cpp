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
    qint64 size = 0;
    int fd = -1;
    try {
        fd = FileSystem::openForReading(path, size);
    } catch (const Failure &) {
        return std::nullopt;
    }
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
    , m_dataOffset(other.m_dataOffset)
    , m_dataBytes(other.m_dataBytes)
    , m_sampleRate(other.m_sampleRate)
    , m_frameBytes(other.m_frameBytes)
{
}

WavReader &WavReader::operator=(WavReader &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_dataOffset = other.m_dataOffset;
        m_dataBytes = other.m_dataBytes;
        m_sampleRate = other.m_sampleRate;
        m_frameBytes = other.m_frameBytes;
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
        if (std::memcmp(header, "fmt ", 4) == 0 && size >= 16) {
            // Format tag, channels, frame rate, byte rate, bytes per frame.
            char format[16];
            if (FileSystem::readAt(m_fd, format, sizeof format, static_cast<qint64>(position + 8)) == sizeof format) {
                m_sampleRate = qFromLittleEndian<quint32>(format + 4);
                m_frameBytes = qFromLittleEndian<quint16>(format + 12);
            }
        }
        // Chunks are padded to an even length. Seeking past the end of a file
        // succeeds, so reaching the next chunk is checked against the size.
        position += 8 + static_cast<quint64>(size) + (size % 2);
        if (position > fileSize)
            return false;
    }
}

qint64 WavReader::read(quint64 position, char *buffer, qint64 size) const
{
    if (position >= m_dataBytes || size <= 0)
        return 0;
    const quint64 wanted = std::min(static_cast<quint64>(size), m_dataBytes - position);
    return FileSystem::readAt(m_fd, buffer, static_cast<qint64>(wanted), static_cast<qint64>(m_dataOffset + position));
}

} // namespace kolvi
