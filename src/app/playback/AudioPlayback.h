#pragma once

#include "playback/PlaybackBackend.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace kolvi {

// The one player of the selected meeting's saved audio, shared by the player
// bar, the transcript's turns and the notes draft so that they all drive the
// same playback and show the same position. Main thread only.
//
// While playing, a timer samples the position ten times a second; no timer
// runs while paused. A file that cannot be opened is reported through
// error(), never thrown.
class AudioPlayback : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    // The last failure to open a file; empty when there is none.
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    // Playback cannot start (while a recording runs: the recording of the
    // computer's output would take the played audio in).
    Q_PROPERTY(bool held READ held NOTIFY heldChanged)

public:
    static constexpr std::chrono::milliseconds defaultTickInterval{100};

    // A null back end plays through the sound server.
    explicit AudioPlayback(std::shared_ptr<PlaybackBackend> backend = {}, QObject *parent = nullptr);
    ~AudioPlayback() override;

    bool playing() const { return m_playing; }
    double position() const { return m_position; }
    double duration() const { return m_duration; }
    const std::optional<QString> &error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }

    bool held() const { return m_held; }
    // Holding stops a running playback; toggle() and playFrom() then start
    // nothing until the hold is released.
    void setHeld(bool held);

    // Whether a file is loaded, and whether the position timer runs.
    bool loaded() const { return m_player != nullptr; }
    bool ticking() const { return m_timer.isActive(); }
    // For tests: how often the position is sampled while playing.
    void setTickInterval(std::chrono::milliseconds interval) { m_timer.setInterval(interval); }

    // Replaces what was loaded by the file at `path`, or by nothing.
    void load(const std::optional<QString> &path);
    // Starts playback when paused (from the start when it had reached the
    // end), pauses it when playing. Nothing without a file, and no start
    // while held.
    Q_INVOKABLE void toggle();
    // Moves the position, clamped to the file (a time that is not a number
    // counts as 0), without starting or pausing playback.
    Q_INVOKABLE void seek(double seconds);
    // Pauses and stops the position timer.
    Q_INVOKABLE void stop();
    // Plays from a moment: a running playback jumps there and goes on, a
    // paused one starts there (from the beginning when the moment is at or
    // past the end).
    Q_INVOKABLE void playFrom(double seconds);

Q_SIGNALS:
    void playingChanged();
    void positionChanged();
    void durationChanged();
    void errorChanged();
    void heldChanged();

private:
    void tick();
    void setPlaying(bool playing);
    void setPosition(double position);

    std::shared_ptr<PlaybackBackend> m_backend;
    std::unique_ptr<AudioFilePlayer> m_player;
    QTimer m_timer;
    bool m_playing = false;
    double m_position = 0;
    double m_duration = 0;
    std::optional<QString> m_error;
    bool m_held = false;
};

} // namespace kolvi
