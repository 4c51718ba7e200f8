#pragma once

#include <QObject>
#include <QPointer>

namespace kolvi {

class AudioPlayback;
class MeetingStore;

// Keeps the window's one player on the selected meeting's saved audio: it
// loads that file when the selection changes, when a recording ends and when
// the store stops being busy (no file while the meeting being recorded is
// shown), and stops the player when a recording starts.
//
// While a recording runs the player is also held: the call is recorded from
// the monitor of the computer's output, which would take in whatever the
// player plays.
class SelectedMeetingAudio : public QObject {
    Q_OBJECT

public:
    SelectedMeetingAudio(MeetingStore *store, AudioPlayback *playback, QObject *parent = nullptr);

    // Loads the selected meeting's audio now (the window's content appeared).
    void reload();
    // The window's content disappeared.
    void stop();

private:
    void recordingChanged();

    QPointer<MeetingStore> m_store;
    QPointer<AudioPlayback> m_playback;
};

} // namespace kolvi
