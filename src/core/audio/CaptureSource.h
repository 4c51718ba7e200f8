#pragma once

#include <QString>

#include <array>
#include <optional>

namespace kolvi {

// The two sources of a call recording.
enum class CaptureSource { Microphone, System };

inline constexpr std::array<CaptureSource, 2> allCaptureSources{CaptureSource::Microphone, CaptureSource::System};

// "microphone" or "system".
QString rawValue(CaptureSource source);
// Exactly "microphone" or "system"; any other text is no source.
std::optional<CaptureSource> captureSourceFromRawValue(const QString &text);

} // namespace kolvi
