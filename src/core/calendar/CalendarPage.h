#pragma once

#include <QString>

#include <optional>

namespace kolvi {

// Rules the Google Calendar page reader applies to what it receives.
namespace CalendarPage {

// True for a real, zero-padded Gregorian day written as yyyy-MM-dd (the date
// of an all-day event); false for an absent text.
bool validDay(const std::optional<QString> &text);

} // namespace CalendarPage
} // namespace kolvi
