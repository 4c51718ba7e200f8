/*
 * Translates the state of a shared audio player into what a player bar displays, and forwards the
 * bar's two actions to the player. Most values are read from the player on demand and announced by
 * relaying its signals. Visibility and enabled state combine several player values, so update()
 * remembers the last result of each and emits only on a real change. Without a player the getters
 * fall back to zero, false or empty text.
 */
#include "meeting/PlayerBarModel.h"

#include "playback/AudioPlayback.h"
#include "records/Meeting.h"

#include <algorithm>

namespace kolvi {

PlayerBarModel::PlayerBarModel(QObject *parent)
    : QObject(parent)
{
}

PlayerBarModel::PlayerBarModel(AudioPlayback *playback, QObject *parent)
    : QObject(parent)
{
    setPlayback(playback);
}

AudioPlayback *PlayerBarModel::playback() const
{
    return m_playback;
}

void PlayerBarModel::setPlayback(AudioPlayback *playback)
{
    if (playback == m_playback)
        return;
    // The old player would otherwise go on sending its changes through this bar.
    if (m_playback)
        disconnect(m_playback, nullptr, this, nullptr);
    m_playback = playback;
    if (playback) {
        connect(playback, &AudioPlayback::playingChanged, this, &PlayerBarModel::playingChanged);
        connect(playback, &AudioPlayback::positionChanged, this, &PlayerBarModel::positionChanged);
        connect(playback, &AudioPlayback::durationChanged, this, &PlayerBarModel::durationChanged);
        connect(playback, &AudioPlayback::errorChanged, this, &PlayerBarModel::errorChanged);
        // Length, error and hold are the inputs of shown() and controlsEnabled(), so a change of
        // one of them has both evaluated again.
        connect(playback, &AudioPlayback::durationChanged, this, &PlayerBarModel::update);
        connect(playback, &AudioPlayback::errorChanged, this, &PlayerBarModel::update);
        connect(playback, &AudioPlayback::heldChanged, this, &PlayerBarModel::update);
    }
    Q_EMIT playbackChanged();
    // Everything shown may have changed with the player.
    Q_EMIT playingChanged();
    Q_EMIT positionChanged();
    Q_EMIT durationChanged();
    Q_EMIT errorChanged();
    // These two are compared with their last values instead of being announced outright, so
    // swapping one loaded player for another does not make the bar flicker.
    update();
}

bool PlayerBarModel::shown() const
{
    // An error shows the bar even at length zero, so that the message has a place to appear; the
    // controls then stay disabled.
    return m_playback && (m_playback->duration() > 0 || m_playback->error());
}

bool PlayerBarModel::controlsEnabled() const
{
    return m_playback && m_playback->duration() > 0 && !m_playback->held();
}

bool PlayerBarModel::playing() const
{
    return m_playback && m_playback->playing();
}

QString PlayerBarModel::playIcon() const
{
    return playing() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

QString PlayerBarModel::playLabel() const
{
    return playing() ? QStringLiteral("Pause") : QStringLiteral("Play");
}

double PlayerBarModel::position() const
{
    return m_playback ? m_playback->position() : 0;
}

QString PlayerBarModel::positionText() const
{
    return Meeting::timestamp(position());
}

QString PlayerBarModel::durationText() const
{
    return Meeting::timestamp(m_playback ? m_playback->duration() : 0);
}

double PlayerBarModel::sliderMaximum() const
{
    // A floor of one second keeps the slider's range from collapsing to 0 to 0 while nothing is
    // loaded. A clip of 0.4 seconds also gives 1, one of 90 seconds gives 90.
    return std::max(m_playback ? m_playback->duration() : 0, 1.0);
}

QString PlayerBarModel::error() const
{
    return m_playback ? m_playback->errorText() : QString();
}

void PlayerBarModel::toggle()
{
    if (m_playback)
        m_playback->toggle();
}

void PlayerBarModel::seek(double seconds)
{
    if (m_playback)
        m_playback->seek(seconds);
}

void PlayerBarModel::update()
{
    // The new value is stored before the signal goes out, so a handler that leads back here finds
    // nothing left to announce.
    if (const bool now = shown(); now != m_shown) {
        m_shown = now;
        Q_EMIT shownChanged();
    }
    if (const bool now = controlsEnabled(); now != m_controlsEnabled) {
        m_controlsEnabled = now;
        Q_EMIT controlsEnabledChanged();
    }
}

} // namespace kolvi
