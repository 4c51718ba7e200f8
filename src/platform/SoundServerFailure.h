#pragma once

#include "audio/CaptureSource.h"
#include "base/Failure.h"

#include <optional>

namespace kolvi {

// An error of the sound server (PulseAudio, or PipeWire through its
// PulseAudio service) while connecting or recording, with the server's own
// description of the cause.
class SoundServerFailure : public Failure {
public:
    enum class Kind {
        Unavailable,  // no server answered, or it refused the connection
        AccessDenied, // the server does not let this application record
        StreamFailed, // a record stream could not be opened or started
        Lost,         // a stream or the connection ended during the capture
        Timeout,      // the server did not answer in time
    };

    // `source` names the stream concerned, if any; `detail` is the server's
    // description (for example "Connection refused").
    SoundServerFailure(Kind kind, std::optional<CaptureSource> source, QString detail);

    Kind kind() const noexcept { return m_kind; }
    std::optional<CaptureSource> source() const noexcept { return m_source; }
    const QString &detail() const noexcept { return m_detail; }

private:
    Kind m_kind;
    std::optional<CaptureSource> m_source;
    QString m_detail;
};

} // namespace kolvi
