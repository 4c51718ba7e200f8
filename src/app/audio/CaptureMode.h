#pragma once

#include <QString>

#include <array>
#include <optional>

namespace kolvi {

// How the next recording captures audio. The raw values are the stored form
// of the user's choice (settings key "CaptureMode").
enum class CaptureMode { Meeting, Microphone };

namespace CaptureModes {

inline constexpr std::array<CaptureMode, 2> all{CaptureMode::Meeting, CaptureMode::Microphone};

inline QString rawValue(CaptureMode mode)
{
    return mode == CaptureMode::Meeting ? QStringLiteral("Microphone + system") : QStringLiteral("Microphone only");
}

inline std::optional<CaptureMode> fromRawValue(const QString &text)
{
    for (const CaptureMode mode : all) {
        if (rawValue(mode) == text)
            return mode;
    }
    return std::nullopt;
}

} // namespace CaptureModes
} // namespace kolvi
