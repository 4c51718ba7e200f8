#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace kolvi {

// Reads the samples of a RIFF/WAVE recording piece by piece, so that a long
// file is never loaded whole. It finds the samples by walking the file's
// chunks from byte 12 to the "data" chunk instead of assuming the 44-byte
// header, so extra chunks ("LIST", "fact", ...) before them are skipped,
// including the pad byte after a chunk of odd length. Readers that know the
// file is a recording of ours take the samples to be 16-bit little-endian
// mono; the others read the "fmt " chunk through format().
class WavReader {
public:
    // The "fmt " chunk: the encoding (1 integer PCM, 3 floating point; the
    // sub-format's code for an extensible header), channels, frames per
    // second, bits per sample and bytes per frame, as the file gives them.
    struct Format {
        quint16 encoding = 0;
        quint16 channels = 0;
        quint32 sampleRate = 0;
        quint16 bitsPerSample = 0;
        quint16 blockAlign = 0;
    };

    // Opens a regular file and finds its data chunk. Nothing when the file
    // cannot be opened or has no data chunk that the file reaches.
    static std::optional<WavReader> open(const QString &path);
    // The same, but a file that cannot be opened throws its FileFailure.
    static std::optional<WavReader> openChecked(const QString &path);

    WavReader(WavReader &&other) noexcept;
    WavReader &operator=(WavReader &&other) noexcept;
    WavReader(const WavReader &) = delete;
    WavReader &operator=(const WavReader &) = delete;
    ~WavReader();

    // Where the samples start in the file, and their length as the header
    // gives it (the file may hold fewer).
    quint64 dataOffset() const noexcept { return m_dataOffset; }
    quint64 dataBytes() const noexcept { return m_dataBytes; }
    // The data bytes the file holds: the header's length, cut where the file
    // ends (a header may announce more than was written).
    quint64 storedBytes() const noexcept;
    // The format chunk before the samples, when the file begins as a
    // RIFF/WAVE file and has a "fmt " chunk of at least 16 bytes there.
    const std::optional<Format> &format() const noexcept { return m_format; }

    // Reads up to `size` bytes from `position` bytes into the data, never
    // past the data length the header gives. Returns the number of bytes read
    // (fewer where the file ends early, 0 at the end) or -1 when reading fails.
    qint64 read(quint64 position, char *buffer, qint64 size) const;

private:
    explicit WavReader(int fd);
    bool findData(quint64 fileSize);
    void readFormat(quint64 position, quint32 size);

    int m_fd = -1;
    quint64 m_fileSize = 0;
    quint64 m_dataOffset = 0;
    quint64 m_dataBytes = 0;
    bool m_riffWave = false;
    std::optional<Format> m_format;
};

} // namespace kolvi
