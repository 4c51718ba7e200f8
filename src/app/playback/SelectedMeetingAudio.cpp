/*
 * Turns the store's signals into load and hold calls on the player; the constructor sets only the
 * hold, so no file is loaded before a signal or a direct reload().
 */
#include "playback/SelectedMeetingAudio.h"

#include "playback/AudioPlayback.h"
#include "store/MeetingStore.h"

namespace kolvi {

SelectedMeetingAudio::SelectedMeetingAudio(MeetingStore *store, AudioPlayback *playback, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_playback(playback)
{
    connect(store, &MeetingStore::selectedIDChanged, this, &SelectedMeetingAudio::reload);
    connect(store, &MeetingStore::recordingChanged, this, &SelectedMeetingAudio::recordingChanged);
    connect(store, &MeetingStore::busyChanged, this, [this] {
        if (m_store && !m_store->busy())
            reload();
    });
    // The signal tells of changes only, so a recording already running has to be picked up here.
    playback->setHeld(store->recording());
}

void SelectedMeetingAudio::reload()
{
    if (!m_store || !m_playback)
        return;
    const std::optional<Meeting> selected = m_store->selected();
    const bool liveView = m_store->recording() && m_store->showingLiveMeeting();
    m_playback->load(selected && !liveView ? m_store->audioPath(*selected) : std::nullopt);
}

void SelectedMeetingAudio::stop()
{
    if (m_playback)
        m_playback->stop();
}

void SelectedMeetingAudio::recordingChanged()
{
    if (!m_store || !m_playback)
        return;
    // When a recording starts, the loaded file stays and is only held; when it ends, the hold is
    // released before the file is loaded anew.
    m_playback->setHeld(m_store->recording());
    if (!m_store->recording())
        reload();
}

} // namespace kolvi
