#include "playback/AudioPlayback.h"

#include "base/Failure.h"
#include "playback/SinkPlaybackBackend.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kolvi {

AudioPlayback::AudioPlayback(std::shared_ptr<PlaybackBackend> backend, QObject *parent)
    : QObject(parent)
    , m_backend(backend ? std::move(backend) : std::make_shared<SinkPlaybackBackend>())
{
    m_timer.setInterval(defaultTickInterval);
    connect(&m_timer, &QTimer::timeout, this, &AudioPlayback::tick);
}

// The player and the timer go with the object; stop() is not called.
AudioPlayback::~AudioPlayback() = default;

void AudioPlayback::load(const std::optional<QString> &path)
{
    stop();
    m_player.reset();
    double length = 0;
    std::optional<QString> failure;
    if (path) {
        try {
            m_player = m_backend->open(*path);
            length = m_player->duration();
            if (!std::isfinite(length) || length < 0)
                length = 0;
        } catch (const Failure &f) {
            failure = QStringLiteral("Audio could not be opened: ") + f.message();
        }
    }
    // Every field takes its new value before any is announced, so that no
    // observer sees a mix of the old file and the new one (a bar that hides
    // for a moment between a file and its failure).
    const bool moved = std::exchange(m_position, 0.0) != 0.0;
    const bool resized = std::exchange(m_duration, length) != length;
    const bool failed = std::exchange(m_error, failure) != failure;
    if (moved)
        Q_EMIT positionChanged();
    if (resized)
        Q_EMIT durationChanged();
    if (failed)
        Q_EMIT errorChanged();
    if (m_player)
        m_player->prepareToPlay();
}

void AudioPlayback::toggle()
{
    if (!m_player)
        return;
    if (m_player->isPlaying()) {
        stop();
        return;
    }
    if (m_held)
        return;
    if (m_duration <= m_position) {
        m_player->setCurrentTime(0);
        setPosition(0);
    }
    setPlaying(m_player->play());
    // Scheduled even when the player refused: the first tick then finds it
    // not playing and settles the position at the end.
    m_timer.start();
}

void AudioPlayback::seek(double seconds)
{
    const double t = std::isnan(seconds) ? 0.0 : seconds;
    setPosition(std::min(std::max(t, 0.0), m_duration));
    if (m_player)
        m_player->setCurrentTime(m_position);
}

void AudioPlayback::stop()
{
    if (m_player)
        m_player->pause();
    setPlaying(false);
    m_timer.stop();
}

void AudioPlayback::setHeld(bool held)
{
    if (held == m_held)
        return;
    m_held = held;
    if (held)
        stop();
    Q_EMIT heldChanged();
}

void AudioPlayback::playFrom(double seconds)
{
    seek(seconds);
    if (!m_playing)
        toggle();
}

void AudioPlayback::tick()
{
    if (!m_player)
        return;
    const bool running = m_player->isPlaying();
    setPosition(running ? std::min(m_player->currentTime(), m_duration) : m_duration);
    if (!running)
        stop();
}

void AudioPlayback::setPlaying(bool playing)
{
    if (m_playing == playing)
        return;
    m_playing = playing;
    Q_EMIT playingChanged();
}

void AudioPlayback::setPosition(double position)
{
    if (m_position == position)
        return;
    m_position = position;
    Q_EMIT positionChanged();
}


} // namespace kolvi
