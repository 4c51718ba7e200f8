/*
 * Folds recognised words into speaker turns, and maps turns to and from JSON through one member
 * table. Grouping looks only at the last turn made, so the order of the words decides the result.
 */
#include "records/TranscriptTurn.h"

#include "base/Uuid.h"
#include "json/JsonRecord.h"
#include "text/TextEquality.h"

#include <algorithm>
#include <utility>

namespace kolvi {
namespace {

constexpr auto fields = std::tuple{
    json::field("editedText", &TranscriptTurn::editedText),
    json::field("end", &TranscriptTurn::end),
    json::field("id", &TranscriptTurn::id),
    json::field("originalText", &TranscriptTurn::originalText),
    json::sharedText("speaker", &TranscriptTurn::speaker),
    json::field("start", &TranscriptTurn::start),
};

} // namespace

TranscriptTurn::TranscriptTurn(QUuid turnID, double turnStart, double turnEnd, QString label, QString words)
    : id(turnID)
    , start(turnStart)
    , end(turnEnd)
    , speaker(std::move(label))
    , originalText(std::move(words))
{
}

QList<TranscriptTurn> TranscriptTurn::group(const QList<TranscriptWord> &words, const QString &source,
                                            double offset)
{
    static constexpr double newTurnGap = 2.0;
    QList<TranscriptTurn> turns;
    for (const TranscriptWord &word : words) {
        // Source "Mic" and speaker 1 give "Mic 1". Words with no speaker share one label whatever
        // the source, so neighbours among them can join too.
        const QString label = word.speaker ? source + u' ' + QString::number(*word.speaker)
                                           : QStringLiteral("Unassigned");
        if (!turns.isEmpty()) {
            TranscriptTurn &last = turns.last();
            // last.end already includes the offset, so the word's start needs it as well. With
            // offset 5 and a turn ending at 10, a word starting at 6.5 leaves a gap of 1.5 and
            // joins; one at 7 leaves 2 and opens a turn. An overlapping word has a negative gap
            // and joins.
            if (last.speaker == label && offset + word.start - last.end < newTurnGap) {
                last.originalText += u' ';
                last.originalText += word.word;
                // A word may end before an earlier one does; the maximum keeps the turn's end from
                // moving back.
                last.end = std::max(last.end, offset + word.end);
                continue;
            }
        }
        turns.append(TranscriptTurn(newUuid(), offset + word.start, offset + word.end, label, word.word));
    }
    return turns;
}

void TranscriptTurn::toJson(JsonWriter &writer) const
{
    json::write(writer, *this, fields);
}

TranscriptTurn TranscriptTurn::fromJson(const JsonObject &object)
{
    return json::read<TranscriptTurn>(object, fields);
}

bool operator==(const TranscriptTurn &a, const TranscriptTurn &b)
{
    return a.id == b.id && a.start == b.start && a.end == b.end && textEquals(a.speaker, b.speaker)
        && textEquals(a.originalText, b.originalText) && textEquals(a.editedText, b.editedText);
}

} // namespace kolvi
