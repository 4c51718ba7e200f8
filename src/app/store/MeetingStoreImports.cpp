/*
 * Links meetings to outside sources, such as calendar events, through the source's key. The lookup
 * by key decides the path: a known key leads to the meeting already in m_meetings, an unknown one
 * to a new entry. Reconciling only refreshes meetings already linked, while an explicit import may
 * also add one and selects the result.
 */
#include "store/MeetingStore.h"

#include "records/MeetingStatus.h"
#include "store/StoreTexts.h"
#include "text/TextEquality.h"

#include <algorithm>

namespace kolvi {

// The pointer refers into m_meetings, so a later prepend may invalidate it. Meetings without a
// source are skipped.
Meeting *MeetingStore::findBySourceKey(const QString &key)
{
    const auto it = std::find_if(m_meetings.begin(), m_meetings.end(),
                                 [&key](const Meeting &m) { return m.source && textEquals(m.source->key(), key); });
    return it == m_meetings.end() ? nullptr : &*it;
}

void MeetingStore::reconcileCalendar(const QList<CalendarEvent> &events)
{
    for (const CalendarEvent &event : events) {
        Meeting *linked = findBySourceKey(event.source.key());
        if (!linked)
            continue;
        linked->source = event.source;
        // A meeting that has audio keeps its status, even when its event is cancelled.
        if (!linked->audioFilename)
            linked->status = event.source.cancelled ? MeetingStatus::cancelled : MeetingStatus::scheduled;
        const QUuid id = linked->id;
        changed(id);
        persist(id);
    }
}

bool MeetingStore::useCalendarEvent(const CalendarEvent &event)
{
    // A linked meeting is only selected, so this works during a recording too; saveImported would
    // refuse.
    if (const Meeting *linked = findBySourceKey(event.source.key())) {
        setSelectedID(linked->id);
        return true;
    }
    return saveImported(event.makeMeeting());
}

bool MeetingStore::saveImported(const Meeting &incoming)
{
    if (m_recording) {
        setError(QStringLiteral("Finish recording before importing a meeting."));
        return false;
    }
    if (!m_repository) {
        setError(StoreTexts::storageUnavailableSentence());
        return false;
    }
    const QString couldNotSave = QStringLiteral("Could not save imported meeting: ");
    if (Meeting *existing = incoming.source ? findBySourceKey(incoming.source->key()) : nullptr) {
        try {
            m_repository->archiveBeforeTranscription(*existing);
        } catch (const Failure &failure) {
            setError(couldNotSave + failure.message());
            return false;
        }
        // Only these two fields are replaced, so turns and notes survive a repeated import.
        existing->source = incoming.source;
        existing->importedContent = incoming.importedContent;
        const QUuid id = existing->id;
        changed(id);
        persist(id);
        setSelectedID(id);
        // A failed save shows up here; the new content stays in memory and selected although false
        // is returned.
        if (const auto failure = m_saveFailures.constFind(id); failure != m_saveFailures.cend()) {
            setError(QStringLiteral("Imported changes have not been saved: ") + *failure);
            return false;
        }
        return true;
    }
    try {
        // Saved before it is listed, so a failure leaves m_meetings unchanged.
        m_repository->save(incoming);
    } catch (const Failure &failure) {
        setError(couldNotSave + failure.message());
        return false;
    }
    m_meetings.prepend(incoming);
    Q_EMIT meetingsChanged();
    setSelectedID(incoming.id);
    return true;
}

} // namespace kolvi
