#pragma once

#include "Recognizer.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace parvox {

class DecoderPool;

// What the engine answers an upload with.
struct BatchAnswer {
    int status = 200;
    QByteArray contentType;
    QByteArray body;

    static BatchAnswer refusal(int status, const QString &reason);
};

// The audio of an uploaded WAV file: its samples, where they lie in the
// upload, and how many channels are interleaved in them.
struct WavAudio {
    std::string_view data; // whole frames of 16-bit little-endian samples
    int channels = 1;
};

// The content of the form field named "file" in a multipart/form-data body.
// Throws BatchRefusal.
std::string_view multipartFile(std::string_view body, std::string_view boundary);
// The samples of a 16 kHz 16-bit PCM WAV file, mono or with channels to mix.
// The header need not be 44 bytes; a data chunk whose length is unknown or
// longer than the file (a recording cut short) runs to the end of the file.
// Throws BatchRefusal.
WavAudio wavAudio(std::string_view file);

// An upload the engine refuses, with the HTTP status and a short reason
// (the client shows it inside a sentence of its own, so no final period).
class BatchRefusal : public std::exception {
public:
    BatchRefusal(int status, QString reason)
        : m_status(status)
        , m_reason(std::move(reason))
    {
    }
    int status() const { return m_status; }
    const QString &reason() const { return m_reason; }
    const char *what() const noexcept override { return "upload refused"; }

private:
    int m_status;
    QString m_reason;
};

// Transcribes the upload stored in `bodyFile` (a multipart/form-data body with
// the given boundary) and builds the answer: {"text", "words", "duration"}.
// Stops early, with an answer nobody reads, once `cancelled` is set.
BatchAnswer transcribeUpload(const QString &bodyFile, const QByteArray &boundary, DecoderPool &pool,
                             const std::atomic<bool> &cancelled);

} // namespace parvox
