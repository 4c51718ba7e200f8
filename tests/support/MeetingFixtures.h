#pragma once

#include "records/Meeting.h"

#include <QString>
#include <QUuid>

namespace kolvi::fixtures {

// A meeting with every optional field present, fixed ids and times (with
// fractions), and texts that need escaping or are not ASCII.
Meeting fullMeeting();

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
