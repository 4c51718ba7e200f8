#pragma once

#include <QString>

namespace kolvi {

// The status dot and words of a library row, made afresh for each row.
struct StatusBadge {
    // The theme colour of the dot and the words; the views map it to the
    // theme's colour of the same name.
    enum class Color { Rec, Amber, Ok, Faint };

    QString text;
    Color color = Color::Faint;
    bool hollow = true; // a ring rather than a filled dot

    friend bool operator==(const StatusBadge &, const StatusBadge &) = default;
};

} // namespace kolvi
