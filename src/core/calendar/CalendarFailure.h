#pragma once

#include "base/Failure.h"

namespace kolvi {

// Errors of the calendar page reader, each with its fixed sentence.
class CalendarFailure : public Failure {
public:
    enum class Kind { InvalidResponse, InvalidDate, PaginationLoop, PageLimit };

    explicit CalendarFailure(Kind kind);

    Kind kind() const noexcept { return m_kind; }

    friend bool operator==(const CalendarFailure &a, const CalendarFailure &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

} // namespace kolvi
