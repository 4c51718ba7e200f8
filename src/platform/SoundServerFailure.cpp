/*
 * Builds the one-sentence message of a sound server failure from its kind, stream and detail, and
 * keeps those three parts for callers that need to tell cases apart.
 */
#include "SoundServerFailure.h"

#include <utility>

namespace kolvi {
namespace {

QString what(std::optional<CaptureSource> source)
{
    if (!source)
        return QStringLiteral("audio");
    return *source == CaptureSource::Microphone ? QStringLiteral("the microphone")
                                                : QStringLiteral("the sound output");
}

QString sentence(SoundServerFailure::Kind kind, std::optional<CaptureSource> source, const QString &detail)
{
    using Kind = SoundServerFailure::Kind;
    // A detail of "Connection refused" ends the sentence in ": Connection refused."; an empty one
    // leaves just the full stop.
    const QString cause = detail.isEmpty() ? QString() : QStringLiteral(": ") + detail;
    switch (kind) {
    case Kind::Unavailable:
        return QStringLiteral("Could not connect to the sound server (PulseAudio or PipeWire)") + cause + u'.';
    case Kind::AccessDenied:
        return QStringLiteral("The sound server does not allow recording ") + what(source) + cause + u'.';
    case Kind::StreamFailed:
        return QStringLiteral("The sound server could not record ") + what(source) + cause + u'.';
    case Kind::Lost:
        return QStringLiteral("The sound server stopped recording ") + what(source) + cause + u'.';
    // Names neither the stream nor the detail; both stay readable through source() and detail().
    case Kind::Timeout:
        return QStringLiteral("The sound server (PulseAudio or PipeWire) did not answer in time.");
    }
    return {};
}

} // namespace

// The base class is initialised first, so sentence() reads `detail` before it is moved into
// m_detail.
SoundServerFailure::SoundServerFailure(Kind kind, std::optional<CaptureSource> source, QString detail)
    : Failure(sentence(kind, source, detail))
    , m_kind(kind)
    , m_source(source)
    , m_detail(std::move(detail))
{
}

} // namespace kolvi
