#pragma once

#include "base/Timestamp.h"

#include <QString>

namespace kolvi::gallery {

// The moment every picture of the gallery is taken at: Thursday,
// 12 March 2026, 15:00 UTC. The gallery's store reads it as its clock.
inline constexpr Timestamp sampleNow = Timestamp(795'020'400.0);

// Writes the sample library into `root` (an empty folder): meetings the
// views' pictures show, newest first —
//   0 "Design review" (today 10:00, meeting.wav of 4:32, nine turns by three
//     speakers, two of them named, one turn corrected, a grounded notes
//     draft with its quotes, personal notes, two saved versions),
//   1 "Customer call — Northwind" (today 08:30, microphone.wav, turns, no
//     draft),
//   2 a placeholder title of yesterday whose transcription failed (no turns),
//   3 "Weekly sync" (9 March, imported.wav with imported content),
// and in Recently deleted "Old planning session" (deleted three days ago)
// and "Test recording" (deleted twelve days ago).
// Pictures rely on what is here: extend it, never change it.
void writeSampleLibrary(const QString &root);

} // namespace kolvi::gallery
