// The Markdown text of a meeting and of its notes draft, and whether the draft
// still belongs to the transcript. Pure functions of the record: no files, no
// locale (dates in UTC, plain numbers), user text is not escaped.

#include "json/JsonWriter.h"
#include "notes/NoteGrounding.h"
#include "records/GeneratedNotes.h"
#include "records/Meeting.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace kolvi {
namespace {

// Joins the parts of the draft's model line, of its citations and of the meeting's source line, so
// a change here alters all three.
const QString separator = QStringLiteral(" \u00B7 ");

// ISO 8601 in UTC to whole seconds: 2025-03-04T09:05:00Z. The fraction is
// cut before the seconds are moved to the Unix epoch, so a time just before
// a whole second never rounds up to it.
QString dateText(Timestamp date)
{
    // Floor, not a cast, because a cast cuts towards zero: -0.5 has to become -1, the second that
    // has begun, and not 0.
    const double whole = std::floor(date.secondsSinceReference());
    // Casting NaN, an infinity or a value beyond 64 bits to long long is undefined. The bound of
    // 9e18 lies below the type's limit of about 9.22e18, which leaves room for adding the offset
    // on the next line.
    if (!std::isfinite(whole) || std::fabs(whole) > 9e18)
        return QStringLiteral("unknown date");
    const long long seconds = static_cast<long long>(whole) + static_cast<long long>(Timestamp::referenceOffset);
    long long days = seconds / 86400;
    // Division and remainder cut towards zero, so times before 1970 need a borrow: -1 second gives
    // day 0 and remainder -1, corrected to day -1 and 86399, which is 23:59:59 on 1969-12-31.
    long long secondOfDay = seconds % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // Days since 1970-01-01 to a proleptic Gregorian date (H. Hinnant's
    // civil_from_days).
    const long long z = days + 719468;
    // An era is 400 years or 146097 days, counted from 0000-03-01. Subtracting 146096 first makes
    // the division round down for negative days, so z = -1 falls in era -1 with dayOfEra 146096,
    // and dayOfEra never goes negative.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long dayOfEra = z - era * 146097;
    // Takes out the leap days so that dividing by 365 gives a year from 0 to 399. For 2025-03-04,
    // z is 739619, era 5 and dayOfEra 9134; (9134 - 6) / 365 gives 25, and dayOfYear becomes 3.
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March, which puts the leap day at the end of the year; five months from
    // March span 153 days. Day 3 gives shiftedMonth 0 and so 4 March.
    const long long shiftedMonth = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const long long month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year.
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    char text[64];
    // The sign is written apart because %04lld counts it in the width: year -5 gives "-0005" and
    // not "-005".
    std::snprintf(text, sizeof text, "%s%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", year < 0 ? "-" : "",
        year < 0 ? -year : year, month, day, secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
    return QString::fromLatin1(text);
}

QString sectionHeading(NoteItem::Kind kind)
{
    switch (kind) {
    case NoteItem::Kind::Summary: return QStringLiteral("Summary");
    case NoteItem::Kind::Decision: return QStringLiteral("Decisions");
    case NoteItem::Kind::Action: return QStringLiteral("Action items");
    }
    // Reached only by a value that is none of the three enumerators.
    return {};
}

} // namespace

QString GeneratedNotes::markdown() const
{
    QString text = QStringLiteral("## Generated draft\n\nModel: ") + model + separator + dateText(createdAt)
        + QStringLiteral("\n\nReview the meaning and assignments; exact supporting quotes were checked.\n");
    // An absent count and a count of zero both leave the sentence out.
    if (droppedItems && *droppedItems >= 1) {
        text += QStringLiteral("\nRemoved ") + QString::number(*droppedItems)
            + (*droppedItems == 1 ? QStringLiteral(" point that") : QStringLiteral(" points that"))
            + QStringLiteral(" didn't match the transcript.\n");
    }
    const NoteGrounding::SourceIndex index(sources);
    for (const NoteItem::Kind kind : NoteItem::allKinds) {
        // The heading waits for the first item of its kind, so a kind without items leaves no
        // empty section. Items keep their stored order within a kind.
        bool headed = false;
        for (const NoteItem &item : items) {
            if (item.kind != kind)
                continue;
            if (!headed) {
                text += QStringLiteral("\n### ") + sectionHeading(kind) + QStringLiteral("\n\n");
                headed = true;
            }
            text += QStringLiteral("- ") + item.text;
            if (item.owner)
                text += QStringLiteral(" \u2014 Owner: ") + *item.owner;
            if (item.due)
                text += QStringLiteral(" \u2014 Due: ") + *item.due;
            text += u'\n';
            for (const NoteEvidence &evidence : item.evidence) {
                // The position refers to the same `sources` list the index was built from. A
                // citation whose source is not found still shows its quote, with start 0 and the
                // speaker "Unknown".
                const qsizetype cited = index.indexOf(evidence.source);
                const double start = cited >= 0 ? sources[cited].start : 0;
                // The name comes from the sources kept with the draft, not from the meeting's
                // current speaker names, so the two can differ after a renaming.
                const QString speaker = cited >= 0 ? sources[cited].speaker : QStringLiteral("Unknown");
                text += QStringLiteral("  - [") + evidence.source + separator + Meeting::timestamp(start)
                    + QStringLiteral("] ") + speaker + QStringLiteral(": \u201C") + evidence.quote
                    + QStringLiteral("\u201D\n");
            }
        }
    }
    if (items.isEmpty())
        text += QStringLiteral("\nNo supported summary items were generated.\n");
    return text;
}

QString Meeting::markdown() const
{
    QString text = QStringLiteral("# ") + title + QStringLiteral("\n\n") + dateText(createdAt);
    if (source) {
        text += QStringLiteral("\n\nSource: ") + source->provider + separator + source->recordID
            + QStringLiteral("\nImported: ") + dateText(source->importedAt);
    }
    text += QStringLiteral("\n\n## Notes\n\n") + notes;
    if (generatedNotes) {
        text += QStringLiteral("\n\n");
        // Checked afresh at each export by hashing the meeting's present sources; the outdated
        // draft is still written in full below the warning.
        if (generatedNotesAreStale())
            text += QStringLiteral("**Draft is outdated: transcript or speaker names changed.**\n\n");
        text += generatedNotes->markdown();
    }
    text += QStringLiteral("\n\n## Transcript\n\n");
    for (qsizetype i = 0; i < turns.size(); ++i) {
        const TranscriptTurn &turn = turns[i];
        // The blank line goes before each turn but the first, so none trails the last one.
        if (i > 0)
            text += QStringLiteral("\n\n");
        text += u'[' + timestamp(turn.start) + QStringLiteral("] **") + speakerName(turn.speaker)
            + QStringLiteral("**: ") + turn.text();
    }
    if (importedContent)
        text += QStringLiteral("\n\n## Imported source content\n\n") + *importedContent;
    text += u'\n';
    return text;
}

bool Meeting::generatedNotesAreStale() const
{
    if (!generatedNotes)
        return false;
    // Compares the hash of the sources as the meeting gives them now with the one stored in the
    // draft. The failures caught here become an answer, so markdown() still produces its text,
    // with the warning.
    try {
        return NoteGrounding::hash(NoteGrounding::sources(*this)) != generatedNotes->transcriptHash;
    } catch (const EncodingFailure &) {
        return true; // a draft that cannot be checked counts as outdated
    } catch (const std::runtime_error &) {
        return true; // the digest could not be computed
    }
}

} // namespace kolvi
