#pragma once

#include "records/Meeting.h"

#include <QHash>
#include <QString>
#include <QUuid>

namespace kolvi {

// Whether each meeting's notes draft is outdated, so that the draft view
// does not hash the transcript sources on every redraw. A verdict is kept
// with the meeting's signature and the draft's transcript hash it was
// computed for; a corrected transcript or a new draft computes it again.
// Nothing is removed or written to disk.
//
// Main thread only: it holds no lock.
class StalenessCache {
public:
    static StalenessCache &shared();

    // False without a draft; otherwise Meeting::generatedNotesAreStale(),
    // computed once per signature and draft.
    bool isStale(const Meeting &meeting);

private:
    struct Entry {
        quint64 signature = 0;
        QString notesHash;
        bool stale = false;
    };
    QHash<QUuid, Entry> m_entries;
};

} // namespace kolvi
