#pragma once

#include "base/Failure.h"

#include <QHashFunctions>

namespace kolvi {

// Why the microphone could not be recorded, or audio not converted.
class AudioFailure : public Failure {
public:
    enum class Kind {
        Permission, // the microphone cannot be recorded (sound server, access, no input)
        Format,     // the input device offers no usable format
        Conversion, // audio could not be converted to 16 kHz PCM
    };

    explicit AudioFailure(Kind kind);

    Kind kind() const noexcept { return m_kind; }

    friend bool operator==(const AudioFailure &a, const AudioFailure &b) noexcept { return a.m_kind == b.m_kind; }
    friend size_t qHash(const AudioFailure &failure, size_t seed = 0) noexcept
    {
        return ::qHash(static_cast<int>(failure.m_kind), seed);
    }

private:
    Kind m_kind;
};

} // namespace kolvi
