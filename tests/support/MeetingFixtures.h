#pragma once

#include "records/Meeting.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>

namespace kolvi::fixtures {

// A meeting with every optional field present, fixed ids and times (with
// fractions), and texts that need escaping or are not ASCII.
Meeting fullMeeting();

// Calls `visit` on every text the record holds, in a fixed order: every
// text member and list entry of the meeting and of everything nested in it,
// the keys and the values of the speaker names. What `visit` assigns is
// kept. UUIDs, dates, numbers and the kinds of note points are not texts.
void forEveryText(Meeting &meeting, const std::function<void(QString &)> &visit);

// The texts of the record, in the order of forEveryText().
QStringList everyText(const Meeting &meeting);

// Runs of invisible format characters that pasted or imported text can
// begin with: a byte-order mark (U+FEFF) alone, twice and among others,
// zero-width spaces and joiners, the word joiner, the soft hyphen, bidi
// marks, embeddings and isolates.
QStringList formatCharacterRuns();

// fullMeeting() with `run` put before, after or instead of each of its
// texts, in turn; the empty original text of its third turn becomes `run`.
Meeting fullMeetingWithFormatCharacters(const QString &run);

// A point of a notes draft; `text` is UTF-8.
NoteItem noteItem(NoteItem::Kind kind, const char *text, QList<NoteEvidence> evidence = {},
                  std::optional<QString> owner = std::nullopt, std::optional<QString> due = std::nullopt);

// A fixed UUID for tests: 00000000-0000-4000-8000-00000000000N.
QUuid fixedUuid(int n);

// A transcript like a real call's: `turnCount` turns of about eleven words,
// two or three speakers, a notes draft whose sources cover every turn.
// Deterministic for a given seed. About 800 turns is one hour.
Meeting realisticMeeting(int turnCount, unsigned seed);

} // namespace kolvi::fixtures
