/*
 * Derives the short texts and badges shown for a meeting from its record and from what the store
 * is doing at the moment. The badge comes from an ordered list of rules, while the subtitle
 * gathers whichever parts apply. The shortfall check sets the end of the transcript against the
 * audio length from a DurationCache, which may read the audio file and remember its length. That
 * cache holds no lock, so the check belongs on the main thread.
 */
#include "presentation/MeetingPresentation.h"

#include "presentation/DurationCache.h"
#include "records/MeetingStatus.h"
#include "store/MeetingStore.h"

#include <QSet>

#include <cmath>
#include <limits>

namespace kolvi::MeetingPresentation {

namespace {

const QString unassigned = QStringLiteral("Unassigned");
const QString separator = QStringLiteral(" \u00B7 ");

bool hasDraft(const Meeting &meeting)
{
    return meeting.generatedNotes.has_value();
}

StatusBadge make(const char16_t *text, StatusBadge::Color color, bool hollow)
{
    return StatusBadge{QString::fromUtf16(text), color, hollow};
}

} // namespace

StoreActivity StoreActivity::of(const MeetingStore &store)
{
    // These three values are all that badge() needs from the store, so one result can serve a
    // whole list of meetings.
    return StoreActivity{store.recording(), store.recordingID(), store.notesMeetingID()};
}

bool isPlaceholderTitle(const QString &title)
{
    return title.startsWith(QStringLiteral("Meeting \u00B7 ")) || title == QStringLiteral("Untitled recording");
}

std::pair<QString, QString> dayHeading(Timestamp date, Timestamp now, const LocaleFormat &format)
{
    const QString longDate = format.date(date, "EEEEMMMMd");
    // The count runs from `date` to `now`, so past days are positive; a future date is negative
    // and gets its weekday as the heading.
    switch (format.daysBetween(date, now)) {
    case 0:
        return {QStringLiteral("Today"), longDate};
    case 1:
        return {QStringLiteral("Yesterday"), longDate};
    default:
        return {format.date(date, "EEEE"), format.date(date, "MMMMdy")};
    }
}

StatusBadge badge(const Meeting &meeting, const StoreActivity &store)
{
    using Color = StatusBadge::Color;
    const QString &status = meeting.status;
    // Case-sensitive comparisons on the stored text, in this order; the first
    // rule that holds gives the badge.
    if (store.recording && store.recordingID == meeting.id)
        return make(u"Recording", Color::Rec, false);
    // Standing before the status and draft rules, this shows "Writing notes" even for a meeting
    // that already has notes.
    if (store.notesMeetingID && *store.notesMeetingID == meeting.id)
        return make(u"Writing notes", Color::Amber, true);
    if (status == MeetingStatus::finishingTranscript || status == MeetingStatus::preparingAudio
        || status == MeetingStatus::preparingMicrophone || status == MeetingStatus::transcribing)
        return make(u"Working", Color::Amber, true);
    if (status == MeetingStatus::recordingDidNotStart)
        return make(u"No audio saved", Color::Rec, false);
    // These match parts of the status, so the rest of its wording may vary. They come before the
    // draft rule: an interrupted meeting with notes still shows "Needs attention".
    if (status.startsWith(QStringLiteral("Interrupted")) || status.contains(QStringLiteral("needs attention"))
        || status.contains(QStringLiteral("incomplete")))
        return make(u"Needs attention", Color::Rec, true);
    // With a draft this rule is passed over and the meeting reads "Notes ready", even if its
    // transcription should be retried.
    if (status == MeetingStatus::savedRetryTranscription && !hasDraft(meeting)) {
        return meeting.turns.isEmpty() ? make(u"Needs transcript", Color::Amber, true)
                                       : make(u"Transcript incomplete", Color::Amber, true);
    }
    if (hasDraft(meeting))
        return make(u"Notes ready", Color::Ok, false);
    // No draft exists from here on. A transcript outranks the scheduled and cancelled statuses
    // below.
    if (!meeting.turns.isEmpty())
        return make(u"Transcript only", Color::Faint, true);
    if (status.startsWith(QStringLiteral("Scheduled")))
        return make(u"Scheduled", Color::Faint, true);
    if (status.startsWith(QStringLiteral("Cancelled")))
        return make(u"Cancelled", Color::Faint, true);
    if (!meeting.audioFilename)
        return make(u"Empty", Color::Faint, true);
    return make(u"Audio only", Color::Faint, true);
}

StatusBadge badge(const Meeting &meeting, const MeetingStore &store)
{
    return badge(meeting, StoreActivity::of(store));
}

int speakerCount(const Meeting &meeting)
{
    // The transcript keeps its distinct labels.
    QSet<QString> labels;
    for (const QString &label : meeting.turns.speakerLabels()) {
        // Turns nobody is assigned to do not count as a speaker: the labels "Unassigned" and
        // "Speaker 1" give 1.
        if (label != unassigned)
            labels.insert(label);
    }
    return int(labels.size());
}

QString subtitle(const Meeting &meeting)
{
    QStringList parts;
    if (meeting.audioFilename == QStringLiteral("imported.wav"))
        parts.append(QStringLiteral("Imported audio"));
    if (meeting.source
        && (meeting.source->provider == QStringLiteral("googlecalendar")
            || meeting.source->provider == QStringLiteral("eventkit")))
        parts.append(QStringLiteral("From calendar"));
    // A count of zero adds no part, here and for the to-dos below.
    if (const int speakers = speakerCount(meeting); speakers == 1)
        parts.append(QStringLiteral("1 speaker"));
    else if (speakers > 1)
        parts.append(QString::number(speakers) + QStringLiteral(" speakers"));
    if (meeting.generatedNotes) {
        const auto todos = std::count_if(meeting.generatedNotes->items.cbegin(), meeting.generatedNotes->items.cend(),
                                         [](const NoteItem &item) { return item.kind == NoteItem::Kind::Action; });
        if (todos == 1)
            parts.append(QStringLiteral("1 to-do"));
        else if (todos > 1)
            parts.append(QString::number(todos) + QStringLiteral(" to-dos"));
    }
    // Reached with notes too, when they hold no action items and nothing else applied.
    if (parts.isEmpty())
        return meeting.turns.isEmpty() ? QStringLiteral("No transcript yet") : QStringLiteral("Transcript");
    return parts.join(separator);
}

QString clock(double seconds)
{
    // Rounding before the split keeps 59.6 seconds from reading "0:60"; it gives "1:00".
    const double rounded = std::round(seconds); // halves away from zero
    qint64 s = 0;
    // Converting a double outside qint64's range is undefined, so values near the limit of about
    // 9.22e18, and infinity, are capped first. Negative values and NaN stay at 0.
    if (rounded >= 9.2e18)
        s = std::numeric_limits<qint64>::max();
    else if (rounded > 0) // false for NaN
        s = qint64(rounded);
    // 3,725 seconds give "1:02:05"; below an hour the minutes are not padded, so 65 gives "1:05".
    if (s >= 3600)
        return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
    return QString::asprintf("%lld:%02lld", s / 60, s % 60);
}

std::optional<Shortfall> transcriptShortfall(const Meeting &meeting, const MeetingStore &store)
{
    return transcriptShortfall(meeting, store, DurationCache::shared());
}

std::optional<Shortfall> transcriptShortfall(const Meeting &meeting, const MeetingStore &store,
                                             DurationCache &durations)
{
    // Checked first, so the audio file is looked at only for meetings with this status and at
    // least one turn.
    if (meeting.status != MeetingStatus::savedRetryTranscription || meeting.turns.isEmpty())
        return std::nullopt;
    const double end = meeting.turns.turnEnd(meeting.turns.size() - 1);
    const std::optional<double> audio = durations.duration(meeting, store);
    // The gap must exceed 5 seconds: a transcript ending at 60 passes with 65 seconds of audio and
    // falls short with 66. The negated comparison also turns a NaN into no shortfall.
    if (!audio || !(*audio - end > 5.0))
        return std::nullopt;
    return Shortfall{end, *audio};
}

} // namespace kolvi::MeetingPresentation
