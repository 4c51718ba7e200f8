/*
 * Reuses a meeting's last verdict while its signature and its draft's transcript hash both match
 * the stored entry, and otherwise computes and stores a new one.
 */
#include "presentation/StalenessCache.h"

#include "presentation/TranscriptSignature.h"

namespace kolvi {

StalenessCache &StalenessCache::shared()
{
    static StalenessCache cache;
    return cache;
}

bool StalenessCache::isStale(const Meeting &meeting)
{
    if (!meeting.generatedNotes)
        return false;
    const quint64 signature = TranscriptSignature::of(meeting);
    const QString &notesHash = meeting.generatedNotes->transcriptHash;
    if (const auto found = m_entries.constFind(meeting.id);
        found != m_entries.cend() && found->signature == signature && found->notesHash == notesHash)
        return found->stale;
    const bool stale = meeting.generatedNotesAreStale();
    // Replaces an earlier entry for the same id, so a meeting has at most one.
    m_entries.insert(meeting.id, Entry{signature, notesHash, stale});
    return stale;
}

} // namespace kolvi
