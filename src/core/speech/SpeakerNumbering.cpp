/*
 * Gives speaker numbers to words that have none, by comparing the levels of the two tracks. The
 * entry points collect the indexes of unnumbered words, group them into utterances, and pass each
 * group to numberSpan, which measures its span once and writes one number to all its words. The
 * Measure callback supplies the levels, so the grouping does not depend on where the audio comes
 * from.
 */
#include "speech/SpeakerNumbering.h"

#include "speech/CallTracks.h"

#include <algorithm>
#include <cmath>

namespace kolvi::SpeakerNumbering {
namespace {

QString label(const QString &source, qint64 number)
{
    return source + u' ' + QString::number(number);
}

// Numbers the words at `indexes` (words without a number, in order) as one
// utterance.
void numberSpan(QList<TranscriptWord> &words, const QList<qsizetype> &indexes, const Measure &measure)
{
    double from = words[indexes.first()].start;
    double to = words[indexes.first()].end;
    // Takes the widest span, as the last word need not be the one that ends latest.
    for (const qsizetype i : indexes) {
        from = std::min(from, words[i].start);
        to = std::max(to, words[i].end);
    }
    const qint64 number = numberFor(measure(from, to));
    for (const qsizetype i : indexes)
        words[i].speaker = number;
}

QList<qsizetype> unnumbered(const QList<TranscriptWord> &words)
{
    QList<qsizetype> indexes;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (!words[i].speaker)
            indexes.append(i);
    }
    return indexes;
}

} // namespace

qint64 numberFor(const TrackLevels &levels)
{
    // The comparison is strict, so equal levels give the microphone's number.
    return levels.call && *levels.call > levels.microphone ? callNumber : microphoneNumber;
}

bool numberUtterance(QList<TranscriptWord> &words, const Measure &measure)
{
    const QList<qsizetype> indexes = unnumbered(words);
    if (indexes.isEmpty())
        return false;
    numberSpan(words, indexes, measure);
    return true;
}

bool numberUtterances(QList<TranscriptWord> &words, const Measure &measure)
{
    // Words already numbered are left out, so they neither split an utterance nor fill a pause.
    const QList<qsizetype> indexes = unnumbered(words);
    if (indexes.isEmpty())
        return false;
    QList<qsizetype> utterance;
    double end = 0;
    for (const qsizetype i : indexes) {
        // The pause is measured from the latest end so far, so a word that
        // ends early never splits an utterance. A time that is not a number
        // ends no utterance.
        if (!utterance.isEmpty() && words[i].start - end >= pause) {
            numberSpan(words, utterance, measure);
            utterance.clear();
        }
        // With a latest end of 2.0, a word starting at 2.5 joins the utterance and one at 2.7
        // starts a new one.
        end = utterance.isEmpty() ? words[i].end : std::max(end, words[i].end);
        utterance.append(i);
    }
    // No pause follows the last utterance, so it is numbered here; it holds at least one word.
    numberSpan(words, utterance, measure);
    return true;
}

bool numberFromTracks(QList<TranscriptWord> &words, const QString &folder)
{
    std::optional<CallTracks> tracks = CallTracks::open(folder);
    // Default levels have no call value, which numberFor maps to the microphone's number.
    if (!tracks)
        return numberUtterances(words, [](double, double) { return TrackLevels{}; });
    return numberUtterances(words, [&tracks](double from, double to) {
        return TrackLevels{tracks->microphone(from, to), tracks->call(from, to)};
    });
}

std::optional<QString> userLabel(const QSet<QString> &labels, const QString &source)
{
    const QString microphone = label(source, microphoneNumber);
    if (labels.contains(microphone) && labels.contains(label(source, callNumber)))
        return microphone;
    return std::nullopt;
}

} // namespace kolvi::SpeakerNumbering
