#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace kolvi {

// Reads the samples of a RIFF/WAVE recording piece by piece, so that a long
// file is never loaded whole. It finds the samples by walking the file's
// chunks from byte 12 to the "data" chunk instead of assuming the 44-byte
// header, so extra chunks ("LIST", "fact", ...) before them are skipped,
// including the pad byte after a chunk of odd length. The sample format is
// taken to be 16-bit little-endian mono.
class WavReader {
public:
    // Opens a regular file and finds its data chunk. Nothing when the file
    // cannot be opened or has no data chunk that the file reaches.
    static std::optional<WavReader> open(const QString &path);

    WavReader(WavReader &&other) noexcept;
    WavReader &operator=(WavReader &&other) noexcept;
    WavReader(const WavReader &) = delete;
    WavReader &operator=(const WavReader &) = delete;
    ~WavReader();

    // Where the samples start in the file, and their length as the header
    // gives it (the file may hold fewer).
    quint64 dataOffset() const noexcept { return m_dataOffset; }
    quint64 dataBytes() const noexcept { return m_dataBytes; }
    // From the "fmt " chunk before the data: frames per second and bytes
    // per frame; 0 when the file has no such chunk there.
    quint32 sampleRate() const noexcept { return m_sampleRate; }
    quint16 frameBytes() const noexcept { return m_frameBytes; }

    // Reads up to `size` bytes from `position` bytes into the data, never
    // past the data length the header gives. Returns the number of bytes read
    // (fewer where the file ends early, 0 at the end) or -1 when reading fails.
    qint64 read(quint64 position, char *buffer, qint64 size) const;

private:
    explicit WavReader(int fd);
    bool findData(quint64 fileSize);

    int m_fd = -1;
    quint64 m_dataOffset = 0;
    quint64 m_dataBytes = 0;
    quint32 m_sampleRate = 0;
    quint16 m_frameBytes = 0;
};

} // namespace kolvi
