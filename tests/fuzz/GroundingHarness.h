#pragma once

#include "notes/NoteSource.h"

#include <QByteArrayView>
#include <QList>

#include <optional>
#include <random>

namespace kolvi::fuzz {

// The fixed transcript every answer is checked against: named and unnamed
// speakers, a turn long enough to be cut into pieces, line breaks, combining
// marks, emoji sequences and flags, curly quotation marks.
const QList<NoteSource> &groundingSources();

// Takes `bytes` as a model's answer through what the notes client does with
// it: strict decoding as a NoteResponse, placeholder owners and dates
// removed, every quote repaired (reach 3, runs of up to 4) and every item
// validated against groundingSources(). Aborts when a rule breaks a promise:
// repair changing more than the quotes, or producing a quote that its own
// source does not hold. Returns the number of items that passed, or -1 for
// an answer that does not decode.
int runGroundingAnswer(QByteArrayView bytes);

// Mutates the values of a readable answer so that it stays readable and
// reaches repair and validation: quotes cut from the transcript (across
// sources too), with labels, quotation marks, odd white space, changed case
// or decomposed accents; other source ids and kinds; owners and dates that
// are placeholders, blank, pattern characters or parts of quotes. Returns
// the answer written again, or nothing when `bytes` does not decode.
std::optional<QByteArray> mutateAnswerValues(QByteArrayView bytes, std::mt19937 &random);

} // namespace kolvi::fuzz
