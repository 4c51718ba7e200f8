/*
 * Derives what the live view of a recording shows from a meeting record and the provisional text.
 * Nothing here keeps state: each result is computed anew from the arguments, so callers compare it
 * with what they already show. Final and provisional turns pass through the same row() helper and
 * differ only in the provisional flag.
 */
#include "live/LiveTranscript.h"

#include "presentation/MeetingPresentation.h"
#include "records/MeetingStatus.h"

#include <algorithm>

namespace kolvi::LiveTranscript {

std::optional<QString> shownTitle(const QString &title)
{
    if (MeetingPresentation::isPlaceholderTitle(title))
        return std::nullopt;
    return QStringLiteral("\u00B7 ") + title;
}

bool liveOn(const QString &status)
{
    return status == MeetingStatus::recordingLive;
}

QString footer(bool live)
{
    return live ? QStringLiteral("Following live") : QStringLiteral("Live transcript off \u00B7 audio still saving");
}

namespace {

Row row(const Meeting &meeting, const TranscriptTurn &turn, bool provisional)
{
    return {meeting.speakerName(turn.speaker), Meeting::timestamp(turn.start), turn.text(), provisional};
}

} // namespace

QList<Row> finalRows(const Meeting &meeting)
{
    QList<Row> rows;
    // With 100 turns and shownTurns at 40 the loop starts at index 60. With 10 turns the
    // difference is -30, which max raises to 0 so that no negative index is read.
    const qsizetype first = std::max<qsizetype>(0, meeting.turns.size() - shownTurns);
    for (qsizetype i = first; i < meeting.turns.size(); ++i)
        rows.append(row(meeting, meeting.turns[i], false));
    return rows;
}

QList<Row> provisionalRows(const Meeting &meeting, const QList<TranscriptTurn> &partialTurns, const QString &partial)
{
    QList<Row> rows;
    // Provisional turns take precedence: the plain text is used only when there are none, so the
    // two are never listed together.
    if (!partialTurns.isEmpty()) {
        for (const TranscriptTurn &turn : partialTurns)
            rows.append(row(meeting, turn, true));
    } else if (!partial.isEmpty()) {
        rows.append({QString(), QString(), partial, true});
    }
    return rows;
}

std::optional<QString> emptyText(const Meeting &meeting, const QString &partial)
{
    if (!meeting.turns.isEmpty() || !partial.isEmpty())
        return std::nullopt;
    return liveOn(meeting.status)
               ? QStringLiteral("Listening. Words appear here as people talk.")
               : QStringLiteral("Live transcript is off. Your audio is still being saved, and the full transcript can "
                                "be made from it after you stop.");
}

} // namespace kolvi::LiveTranscript
