#pragma once

#include <QDateTime>

#include <compare>

namespace kolvi {

// A moment as the library stores it: seconds since 2001-01-01 00:00:00 UTC,
// as a double with its fraction. It never passes through QDateTime (whole
// milliseconds) on its way to and from disk, so a record reads back to the
// same bytes it was written from.
class Timestamp {
public:
    // Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
    static constexpr double referenceOffset = 978'307'200.0;

    constexpr Timestamp() = default;
    constexpr explicit Timestamp(double secondsSinceReference)
        : m_seconds(secondsSinceReference)
    {
    }

    static Timestamp now();
    static constexpr Timestamp fromUnixSeconds(double seconds)
    {
        return Timestamp(seconds - referenceOffset);
    }

    constexpr double secondsSinceReference() const { return m_seconds; }
    constexpr double unixSeconds() const { return m_seconds + referenceOffset; }

    // For display only: UTC, whole milliseconds.
    QDateTime toDateTime() const;

    // The internet date-time in UTC without a fraction, as records and the
    // connector service write dates: "2026-03-05T14:30:00Z". The fraction of
    // a second is dropped (rounded down). Empty for a moment QDateTime cannot
    // represent.
    QString internetText() const;

    constexpr Timestamp addingSeconds(double seconds) const { return Timestamp(m_seconds + seconds); }

    friend constexpr auto operator<=>(Timestamp, Timestamp) = default;

private:
    double m_seconds = 0;
};

} // namespace kolvi
