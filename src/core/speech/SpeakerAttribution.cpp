/*
 * Decides which speaker label is the local user by comparing loudness per turn. turnLevels turns a
 * transcript and a recording folder into one entry per measured turn, localSpeaker counts those
 * entries per label and picks at most one label, and names adds names to the existing map around
 * that label. The first form of names only collects the labels and runs localSpeaker before
 * handing over to the second, which holds the naming rule.
 */
#include "speech/SpeakerAttribution.h"

#include "speech/CallTracks.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace kolvi::SpeakerAttribution {

std::optional<QList<TurnLevels>> turnLevels(const QList<TranscriptTurn> &turns, const QString &folder)
{
    std::optional<CallTracks> tracks = CallTracks::open(folder);
    if (!tracks)
        return std::nullopt;
    QList<TurnLevels> levels;
    for (const TranscriptTurn &turn : turns) {
        if (!std::isfinite(turn.start) || !std::isfinite(turn.end) || turn.end - turn.start < shortestTurn)
            continue;
        levels.append({turn.speaker, tracks->microphone(turn.start, turn.end), tracks->call(turn.start, turn.end)});
    }
    return levels;
}

std::optional<QString> localSpeaker(const QList<TurnLevels> &levels)
{
    struct Count {
        int judged = 0;
        int microphone = 0;
    };
    QHash<QString, Count> counts;
    for (const TurnLevels &turn : levels) {
        if (std::max(turn.microphone, turn.call) < quiet)
            continue;
        Count &count = counts[turn.speaker];
        ++count.judged;
        // With levels 0.05 and 0.01 the turn counts, since 0.03 < 0.05; with 0.02 and 0.01 it is
        // judged but does not count.
        if (turn.call * dominance < turn.microphone)
            ++count.microphone;
    }
    std::optional<QString> found;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const Count &count = it.value();
        // judged is at least 1 for each entry, so the division is sound. Two of three turns give
        // 0.67 and fail; three of four give 0.75 and pass.
        if (count.judged < minimumTurns
            || static_cast<double>(count.microphone) / static_cast<double>(count.judged) < agreement)
            continue;
        if (found)
            return std::nullopt; // never guess between two labels
        found = it.key();
    }
    return found;
}

QMap<QString, QString> names(const QList<TurnLevels> &turns, const QMap<QString, QString> &existing,
                             const QString &youName, const QList<QString> &otherAttendees)
{
    // Turns too quiet to be judged still add their label here.
    QSet<QString> speakers;
    for (const TurnLevels &turn : turns)
        speakers.insert(turn.speaker);
    return names(speakers, localSpeaker(turns), existing, youName, otherAttendees);
}

QMap<QString, QString> names(const QSet<QString> &speakers, const std::optional<QString> &local,
                             const QMap<QString, QString> &existing, const QString &youName,
                             const QList<QString> &otherAttendees)
{
    if (!local)
        return existing;
    QMap<QString, QString> named = existing;
    // Captured by reference, so the second check also sees a name inserted by the first.
    auto nameTaken = [&named](const QString &name) {
        return std::any_of(named.cbegin(), named.cend(), [&name](const QString &value) { return value == name; });
    };
    if (!named.contains(*local) && !nameTaken(youName))
        named.insert(*local, youName);

    QSet<QString> remaining = speakers;
    remaining.remove(*local);
    if (otherAttendees.size() == 1 && remaining.size() == 1) {
        const QString &label = *remaining.cbegin();
        const QString &attendee = otherAttendees.first();
        if (!named.contains(label) && !nameTaken(attendee))
            named.insert(label, attendee);
    }
    return named;
}

} // namespace kolvi::SpeakerAttribution
