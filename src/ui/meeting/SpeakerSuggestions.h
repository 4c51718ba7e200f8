#pragma once

#include "records/Meeting.h"

#include <QString>
#include <QStringList>

namespace kolvi {

// The names offered when naming the speaker `label` of a meeting: "You",
// then the invite's attendees in their stored order, leaving out names
// already given to other speakers of the meeting and the speaker's own
// current name. Comparisons are exact; duplicates among the candidates stay.
QStringList speakerSuggestions(const Meeting &meeting, const QString &label);

} // namespace kolvi
