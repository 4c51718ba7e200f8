#pragma once

#include "records/Meeting.h"

#include <QString>

#include <optional>

namespace kolvi {

// The texts of a notes draft as the draft view shows them: the line about
// points left out, each point's quote lines and time, owners and dates,
// and the personal notes after a copy of the draft is added. Pure.
namespace NotesDraftText {

// "Removed 1 point that didn't match the transcript", "Removed 3 points
// that ..."; nothing when no point was left out.
std::optional<QString> leftOut(const GeneratedNotes &notes);

// The draft's first source with exactly this id.
std::optional<NoteSource> source(const GeneratedNotes &notes, const QString &id);

// “quote”, then two spaces and the speaker's current name when the quote's
// source is known.
QString quoteLine(const Meeting &meeting, const GeneratedNotes &notes, const NoteEvidence &evidence);

// The moment a point's time button plays from: the start of the source of
// its first quote, when that source is known.
std::optional<double> moment(const GeneratedNotes &notes, const NoteItem &item);

// "No owner said" or the owner's current name; "No date mentioned" or the
// date between curly quotes.
QString owner(const Meeting &meeting, const NoteItem &item);
QString due(const NoteItem &item);

// The personal notes after adding a copy of the draft: the notes, two line
// feeds when they are not empty, then the draft as Markdown.
QString withCopy(const QString &personalNotes, const GeneratedNotes &notes);

} // namespace NotesDraftText
} // namespace kolvi
