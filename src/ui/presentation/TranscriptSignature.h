#pragma once

#include "records/Meeting.h"

#include <QtGlobal>

// The cheap fingerprint of a meeting by which the search index and the
// staleness cache tell whether an entry still holds: it hashes the number of
// turns, the ids of the first and the last turn, every correction with its
// turn's id, the speaker names (in any order) and the title. It changes when
// turns are added, removed or replaced (re-transcription and restored
// versions give new turn ids), when a turn is corrected or its correction
// removed, when a speaker is named and when the title changes. It does not
// look at recognised words, labels, times or the ids of the turns between
// the first and the last.
//
// The hash is seeded afresh in every process, so it is never stored.
namespace kolvi::TranscriptSignature {

quint64 of(const Meeting &meeting);

} // namespace kolvi::TranscriptSignature
