#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kolvi {

// Reads the first audio stream of an audio file that the user chose, as
// 16 kHz mono float samples, a stretch at a time (so any length takes the
// same memory).
//
// The file is untrusted: it is read as a local file only (no other
// protocol, so a playlist or reference inside it cannot make the decoder
// open anything else, local or on the network), and only audio container
// formats are accepted (allowedFormats).
class AudioFileDecoder {
public:
    // The container formats accepted, by FFmpeg demuxer name.
    static constexpr const char *allowedFormats = "wav,w64,aiff,flac,ogg,mp3,aac,mov,matroska,caf,wv";
    // The file names these formats usually carry, as patterns ("*.wav"), for
    // a file chooser.
    static QStringList fileNamePatterns();

    // Opens the file. Throws FileFailure when it cannot be read, and
    // AudioFailure (Conversion) when it is not an accepted audio file or
    // has no audio stream that can be decoded.
    explicit AudioFileDecoder(const QString &path);
    ~AudioFileDecoder();
    AudioFileDecoder(const AudioFileDecoder &) = delete;
    AudioFileDecoder &operator=(const AudioFileDecoder &) = delete;

    // Replaces `samples` with the next stretch of audio; false (with no
    // samples) once everything was read. Throws AudioFailure (Conversion)
    // when the audio cannot be decoded.
    bool read(std::vector<float> &samples);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

} // namespace kolvi
