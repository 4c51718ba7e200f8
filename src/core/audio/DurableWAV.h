#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <span>

namespace kolvi {

// Writes a recording as a 16 kHz mono 16-bit WAV file that stays playable if
// the application stops without closing it: the header is brought up to date
// (and the file flushed to the disk) each time a second of audio has been
// added since the last update, so after a crash the header lags the data by
// less than a second and repair() makes it exact from the file's size.
//
// The layout is the fixed 44-byte header (RIFF, WAVE, a 16-byte "fmt " chunk
// of integer PCM, 1 channel, 16,000 Hz, 16 bits, then "data") followed by the
// samples, little-endian. No other chunk is ever written.
//
// One writer is used from one thread at a time.
class DurableWAV {
public:
    static constexpr std::uint64_t headerSize = 44;
    // The largest data length whose RIFF size (data + 36) fits in 32 bits.
    static constexpr std::uint64_t maximumDataBytes = 0xFFFFFFDB;
    // One second of audio: the header is updated once this much was added.
    static constexpr std::uint64_t checkpointBytes = 32000;

    // Creates the file with an empty recording's header, replacing any file
    // there (a link is replaced, not followed); it is readable and writable
    // by its owner alone (0600) from the start. Throws WavFailure
    // (CannotCreate, with the system's error number); a failed creation
    // leaves no new file behind and an earlier file at the path untouched.
    explicit DurableWAV(const QString &path);
    // A writer that was not closed writes its final header, ignoring errors.
    ~DurableWAV();
    DurableWAV(const DurableWAV &) = delete;
    DurableWAV &operator=(const DurableWAV &) = delete;

    // 16-bit little-endian PCM of float samples: non-finite samples become 0,
    // the rest are scaled by 32767, clamped to [-32768, 32767] and truncated
    // toward zero.
    static QByteArray pcm(std::span<const float> samples);

    // Adds a block of PCM bytes after the data written so far. Refuses (with
    // WavFailure, writing nothing) after close(), a block of an odd length or
    // one that would pass maximumDataBytes; a failure of the file system is a
    // FileFailure, after which the file again ends at the last whole append.
    void append(QByteArrayView block);

    // Cuts the file back to its first `bytes` data bytes (an even number, at
    // most bytes()), dropping whatever lies beyond them, and brings the
    // header down with it when it counted more. Files written side by side
    // are brought back to one length this way after one of them failed.
    // Refuses (with WavFailure) after close() or an odd length; a failure of
    // the file system is a FileFailure.
    void truncate(std::uint64_t bytes);

    // Writes the final header, flushes and closes the file. Does nothing once
    // it has succeeded. Throws FileFailure.
    void close();

    // Makes a recording cut short by a crash valid again, in place: the two
    // length fields are written from the file's size (a trailing half sample
    // is dropped). A file whose other header bytes are not exactly this
    // layout is refused with WavFailure (NotRecording) and left untouched;
    // failures of the file system are FileFailure.
    static void repair(const QString &path);

    const QString &path() const noexcept { return m_path; }
    // Data bytes appended so far.
    std::uint64_t bytes() const noexcept { return m_bytes; }
    // The data length the header on disk gives.
    std::uint64_t checkpoint() const noexcept { return m_checkpoint; }
    bool isClosed() const noexcept { return m_closed; }

private:
    void updateHeader();

    QString m_path;
    int m_fd = -1;
    std::uint64_t m_bytes = 0;
    std::uint64_t m_checkpoint = 0;
    bool m_closed = false;
};

} // namespace kolvi
