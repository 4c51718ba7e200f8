/*
 * Builds the list of names to offer for one speaker by filtering fixed and invited candidates
 * against names already in use.
 */
#include "meeting/SpeakerSuggestions.h"

#include <QSet>

namespace kolvi {

QStringList speakerSuggestions(const Meeting &meeting, const QString &label)
{
    QSet<QString> taken;
    if (meeting.speakerNames) {
        for (auto it = meeting.speakerNames->cbegin(); it != meeting.speakerNames->cend(); ++it) {
            // The speaker's own entry is not counted as taken; its current name is left out by the
            // separate comparison with current.
            if (it.key() != label)
                taken.insert(it.value());
        }
    }
    const QString current = meeting.speakerName(label);
    QStringList candidates{QStringLiteral("You")};
    if (meeting.attendees)
        candidates += *meeting.attendees;
    QStringList offered;
    for (const QString &name : std::as_const(candidates)) {
        if (!taken.contains(name) && name != current)
            offered.append(name);
    }
    return offered;
}

} // namespace kolvi
