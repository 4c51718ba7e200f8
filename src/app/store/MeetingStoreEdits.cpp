/*
 * Applies edits to single meetings. An edit finds its meeting by id, changes the record in place,
 * announces it and then calls persist(), so a failed save leaves the change in memory. Restoring a
 * version goes the other way: the repository acts first, and memory follows only if it did not
 * throw. Export just reads the record.
 */
#include "store/MeetingStore.h"

#include "files/FileSystem.h"
#include "speech/SpeechFailure.h"
#include "text/TextEquality.h"

#include <algorithm>
#include <utility>

namespace kolvi {

// A title that is blank after trimming is ignored and the old one stays.
void MeetingStore::setTitle(const QString &title, const QUuid &meetingID)
{
    const QString trimmed = title.trimmed();
    Meeting *found = findMeeting(meetingID);
    if (trimmed.isEmpty() || !found)
        return;
    found->title = trimmed;
    changed(meetingID);
    persist(meetingID);
}

void MeetingStore::setNotes(const QString &notes, const QUuid &meetingID)
{
    Meeting *found = findMeeting(meetingID);
    if (!found)
        return;
    found->notes = notes;
    changed(meetingID);
    persist(meetingID);
}

void MeetingStore::editTurn(const QUuid &turnID, const QString &text, const QUuid &meetingID)
{
    Meeting *found = findMeeting(meetingID);
    if (!found)
        return;
    const auto turn = std::find_if(found->turns.begin(), found->turns.end(),
                                   [&turnID](const TranscriptTurn &t) { return t.id == turnID; });
    if (turn != found->turns.end()) {
        // Typing the original text back removes the edit, so the turn counts as unedited again.
        if (textEquals(text, turn->originalText))
            turn->editedText.reset();
        else
            turn->editedText = text;
        changed(meetingID);
    }
    persist(meetingID);
}

void MeetingStore::nameSpeaker(const QString &label, const QString &name, const QUuid &meetingID)
{
    Meeting *found = findMeeting(meetingID);
    if (!found)
        return;
    if (!found->speakerNames)
        found->speakerNames.emplace();
    QMap<QString, QString> &names = *found->speakerNames;
    const QString trimmed = name.trimmed();
    // The label is one key, however its text is composed.
    for (auto it = names.begin(); it != names.end();) {
        if (textEquals(it.key(), label))
            it = names.erase(it);
        else
            ++it;
    }
    // The old entry is already gone here, so a blank name, or one equal to the label, simply
    // clears the naming: "Ana" for "Speaker 1" followed by "" leaves no entry.
    if (!trimmed.isEmpty() && !textEquals(trimmed, label))
        names.insert(label, trimmed);
    changed(meetingID);
    persist(meetingID);
}

void MeetingStore::restoreHistory(const MeetingHistoryEntry &entry, const MeetingRestoreOptions &options,
                                  const Meeting &expectedCurrent)
{
    const QUuid id = expectedCurrent.id;
    // Establishes that the library and the meeting exist, which the dereferences below rely on.
    if (m_busy || m_recording || !m_repository || !findMeeting(id))
        throw SpeechFailure(QStringLiteral("Finish the current operation before restoring a meeting."));
    // `expectedCurrent` is the record the caller decided on; if the meeting has changed since, the
    // restore is refused instead of overwriting that change.
    if (MeetingRestoration::revision(*findMeeting(id)) != MeetingRestoration::revision(expectedCurrent))
        throw MeetingHistoryError(MeetingHistoryError::Kind::Changed);
    // persist() never throws, so its result is read back from m_saveFailures.
    if (m_saveFailures.contains(id)) {
        persist(id);
        if (m_saveFailures.contains(id))
            throw SpeechFailure(QStringLiteral("Save this meeting's pending edits before restoring a version."));
    }
    // A throw here leaves the function before the record in memory is touched.
    Meeting restored = m_repository->restore(entry, options, expectedCurrent);
    *findMeeting(id) = std::move(restored);
    changed(id);
}

void MeetingStore::exportMarkdown(const QUuid &meetingID, const QString &path)
{
    const Meeting *found = meeting(meetingID);
    if (!found)
        return;
    try {
        FileSystem::writeAtomically(path, found->markdown().toUtf8());
    } catch (const Failure &failure) {
        setError(failure.message());
    }
}

} // namespace kolvi
