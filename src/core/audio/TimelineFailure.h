#pragma once

#include "base/Failure.h"

namespace kolvi {

// Audio that the recording timeline cannot place.
class TimelineFailure : public Failure {
public:
    enum class Kind {
        ExceededCapacity, // audio too far ahead of what was handed out, or too much asked at once
        InvalidTimestamp, // a position before the ring's reach, or one whose end overflows
    };

    explicit TimelineFailure(Kind kind);

    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

} // namespace kolvi
