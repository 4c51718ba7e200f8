#include "presentation/TranscriptSignature.h"

#include <QHash>
#include <QRandomGenerator>

namespace kolvi::TranscriptSignature {

namespace {

std::size_t processSeed()
{
    static const std::size_t seed = std::size_t(QRandomGenerator::system()->generate64());
    return seed;
}

// Order-dependent combination of 64-bit values.
quint64 combine(quint64 hash, quint64 value)
{
    hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
    return hash * 0xFF51AFD7ED558CCDull;
}

// Stand-ins for what is absent, so that "no turns" and "no speaker names"
// differ from every value that is there.
constexpr quint64 noTurn = 0x6E6F2D7475726E00ull;
constexpr quint64 noNames = 0x6E6F2D6E616D6500ull;

} // namespace

quint64 of(const Meeting &meeting)
{
    const std::size_t seed = processSeed();
    const TurnList &turns = meeting.turns;
    const qsizetype count = turns.size();
    quint64 hash = combine(seed, quint64(count));
    hash = combine(hash, count == 0 ? noTurn : qHash(turns.turnId(0), seed));
    hash = combine(hash, count == 0 ? noTurn : qHash(turns.turnId(count - 1), seed));
    if (turns.hasCorrections()) {
        for (qsizetype i = 0; i < count; ++i) {
            if (const std::optional<QString> correction = turns.correctionOf(i)) {
                hash = combine(hash, qHash(turns.turnId(i), seed));
                hash = combine(hash, qHash(*correction, seed));
            }
        }
    }
    if (!meeting.speakerNames) {
        hash = combine(hash, noNames);
    } else {
        // A sum of the pairs' hashes does not depend on their order.
        quint64 names = quint64(meeting.speakerNames->size());
        for (auto it = meeting.speakerNames->cbegin(); it != meeting.speakerNames->cend(); ++it)
            names += combine(qHash(it.key(), seed), qHash(it.value(), seed));
        hash = combine(hash, names);
    }
    return combine(hash, qHash(meeting.title, seed));
}

} // namespace kolvi::TranscriptSignature
