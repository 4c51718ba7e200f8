/*
 * Converts capture sources to text and back; parsing compares against rawValue() for each listed
 * source, so both directions share one set of spellings.
 */
#include "audio/CaptureSource.h"

namespace kolvi {

QString rawValue(CaptureSource source)
{
    switch (source) {
    case CaptureSource::Microphone: return QStringLiteral("microphone");
    case CaptureSource::System: return QStringLiteral("system");
    }
    return {};
}

std::optional<CaptureSource> captureSourceFromRawValue(const QString &text)
{
    for (const CaptureSource source : allCaptureSources) {
        if (text == rawValue(source))
            return source;
    }
    return std::nullopt;
}

} // namespace kolvi
