#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kolvi {

// One meeting of a Granola meeting listing.
struct GranolaMeetingSummary {
    QString id;    // the meeting's UUID, lower case, 8-4-4-4-12
    QString title; // trimmed, never empty
    QString date;  // as the service wrote it, trimmed, never empty

    friend bool operator==(const GranolaMeetingSummary &, const GranolaMeetingSummary &) = default;
};

// Reads the meeting listing Granola returns: a text in which each meeting is
// an element <meeting id="…" title="…" date="…">…</meeting>, with anything
// around and between the elements.
namespace GranolaMeetingList {

// The largest listing read, in UTF-8 bytes.
constexpr qsizetype maxBytes = 20'000'000;

// The meetings in order of first appearance, or nothing unless every part of
// the listing follows the format: at least one element; each element's
// attributes well-formed XML with a UUID "id" and a non-blank "title" and
// "date"; a meeting listed again only with the same title and date (the
// repeat is dropped); and no "<meeting" opening tag outside a complete
// element. Pure; runs in time linear in the text.
std::optional<QList<GranolaMeetingSummary>> parse(const QString &text);

} // namespace GranolaMeetingList
} // namespace kolvi
