#pragma once

#include "base/Timestamp.h"
#include "presentation/LocaleFormat.h"
#include "presentation/StatusBadge.h"
#include "records/Meeting.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <utility>

namespace kolvi {
class DurationCache;
class MeetingStore;
} // namespace kolvi

// The short display texts of one meeting that the library and the meeting
// page show. Pure functions: they hold nothing and change nothing; the only
// cache they reach is the audio-length cache.
namespace kolvi::MeetingPresentation {

// What the badge reads of the store: whether and what it records, and
// whose notes it writes.
struct StoreActivity {
    bool recording = false;
    std::optional<QUuid> recordingID;
    std::optional<QUuid> notesMeetingID;

    static StoreActivity of(const MeetingStore &store);
};

// A title the store or an import gave before the user named the meeting:
// it begins with "Meeting · " or is exactly "Untitled recording". Views draw
// it fainter (the live view hides it).
bool isPlaceholderTitle(const QString &title);

// The two texts of a day group's header in the user's calendar: "Today" or
// "Yesterday" over the weekday, month and day ("Friday, March 6" in US
// English); for any other day the weekday alone ("Thursday") over month, day
// and year ("March 5, 2026"). The fields are fixed, their order and
// punctuation are the locale's.
std::pair<QString, QString> dayHeading(Timestamp date, Timestamp now = Timestamp::now(),
                                       const LocaleFormat &format = LocaleFormat::current());

// The badge of a library row: the first of the rules in the .cpp that holds.
StatusBadge badge(const Meeting &meeting, const StoreActivity &store);
// On the main thread.
StatusBadge badge(const Meeting &meeting, const MeetingStore &store);

// Distinct speaker labels of the turns, "Unassigned" not counted. Labels,
// not names: two labels given the same name count twice.
int speakerCount(const Meeting &meeting);

// The second line of a library row: "Imported audio", "From calendar", the
// speakers ("1 speaker", "3 speakers") and the to-dos of the notes draft
// ("1 to-do", "2 to-dos"), those present joined by " · "; when none is,
// "Transcript" with turns, else "No transcript yet".
QString subtitle(const Meeting &meeting);

// A duration or elapsed time as a clock: rounded to whole seconds (halves
// away from zero), "%d:%02d" of minutes and seconds below an hour and
// "%d:%02d:%02d" from an hour up (hours neither padded nor capped). A
// negative or not-a-number time shows as 0:00; an infinite or huge one
// stops at the largest time a 64-bit count of seconds holds.
//
// Not to be confused with Meeting::timestamp, the "%02d:%02d" of a moment
// inside a recording, which truncates and never shows hours.
QString clock(double seconds);

// A transcript that stops clearly short of its saved audio: only for a
// meeting whose transcription is to be retried, with turns and a known
// audio length that runs more than five seconds past the last turn's end.
struct Shortfall {
    double end = 0;   // the last turn's end, in seconds
    double audio = 0; // the saved audio's length, in seconds

    friend bool operator==(const Shortfall &, const Shortfall &) = default;
};
// On the main thread: the audio length comes from the shared audio-length
// cache, or from `durations`.
std::optional<Shortfall> transcriptShortfall(const Meeting &meeting, const MeetingStore &store);
std::optional<Shortfall> transcriptShortfall(const Meeting &meeting, const MeetingStore &store,
                                             DurationCache &durations);

} // namespace kolvi::MeetingPresentation
