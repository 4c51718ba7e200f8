/*
 * Turns a draft's items and evidence into display text without changing either. Quotes and times
 * find their place in the transcript through source(), a linear search by id, and speaker names
 * are asked of the meeting at each call, so a renamed speaker appears under the new name.
 */
#include "notes/NotesDraftText.h"

namespace kolvi::NotesDraftText {

std::optional<QString> leftOut(const GeneratedNotes &notes)
{
    // An absent count, 0 and a negative number all give no line.
    if (!notes.droppedItems || *notes.droppedItems < 1)
        return std::nullopt;
    const qint64 count = *notes.droppedItems;
    return QStringLiteral("Removed ") + QString::number(count)
           + (count == 1 ? QStringLiteral(" point that") : QStringLiteral(" points that"))
           + QStringLiteral(" didn't match the transcript");
}

std::optional<NoteSource> source(const GeneratedNotes &notes, const QString &id)
{
    for (const NoteSource &candidate : notes.sources)
        if (candidate.id == id)
            return candidate;
    return std::nullopt;
}

QString quoteLine(const Meeting &meeting, const GeneratedNotes &notes, const NoteEvidence &evidence)
{
    QString line = QStringLiteral("\u201C") + evidence.quote + QStringLiteral("\u201D");
    // An unknown source drops only the speaker; the quote itself still shows.
    if (const std::optional<NoteSource> found = source(notes, evidence.source))
        line += QStringLiteral("  ") + meeting.speakerName(found->speaker);
    return line;
}

std::optional<double> moment(const GeneratedNotes &notes, const NoteItem &item)
{
    if (item.evidence.isEmpty())
        return std::nullopt;
    // Only the first quote counts: when its source is unknown there is no moment, even if a later
    // quote's source is known.
    if (const std::optional<NoteSource> found = source(notes, item.evidence.first().source))
        return found->start;
    return std::nullopt;
}

QString owner(const Meeting &meeting, const NoteItem &item)
{
    return item.owner ? meeting.speakerName(*item.owner) : QStringLiteral("No owner said");
}

QString due(const NoteItem &item)
{
    return item.due ? QStringLiteral("\u201C") + *item.due + QStringLiteral("\u201D")
                    : QStringLiteral("No date mentioned");
}

QString withCopy(const QString &personalNotes, const GeneratedNotes &notes)
{
    return personalNotes + (personalNotes.isEmpty() ? QString() : QStringLiteral("\n\n")) + notes.markdown();
}

} // namespace kolvi::NotesDraftText
