#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kolvi {

class AudioPlayback;

// What the player bar shows of the shared player, and its two actions. The
// bar is shown while audio is loaded or the audio failed to open; its play
// button and slider work only while audio with a length is loaded and the
// player is not held (during a recording).
class PlayerBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("playback/AudioPlayback.h")
    // The shared player; the bar shows nothing without one.
    Q_PROPERTY(kolvi::AudioPlayback *playback READ playback WRITE setPlayback NOTIFY playbackChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY controlsEnabledChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    // The play button's symbol and accessible name.
    Q_PROPERTY(QString playIcon READ playIcon NOTIFY playingChanged)
    Q_PROPERTY(QString playLabel READ playLabel NOTIFY playingChanged)
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY positionChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY durationChanged)
    // The slider runs from 0 to this many seconds (at least one).
    Q_PROPERTY(double sliderMaximum READ sliderMaximum NOTIFY durationChanged)
    // The failure to open the audio; empty when there is none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    explicit PlayerBarModel(QObject *parent = nullptr);
    explicit PlayerBarModel(AudioPlayback *playback, QObject *parent = nullptr);

    AudioPlayback *playback() const;
    void setPlayback(AudioPlayback *playback);

    bool shown() const;
    bool controlsEnabled() const;
    bool playing() const;
    QString playIcon() const;
    QString playLabel() const;
    double position() const;
    QString positionText() const;
    QString durationText() const;
    double sliderMaximum() const;
    QString error() const;

    Q_INVOKABLE void toggle();
    // Every move of the slider, while dragging too.
    Q_INVOKABLE void seek(double seconds);

Q_SIGNALS:
    void playbackChanged();
    void shownChanged();
    void controlsEnabledChanged();
    void playingChanged();
    void positionChanged();
    void durationChanged();
    void errorChanged();

private:
    void update();

    QPointer<AudioPlayback> m_playback;
    bool m_shown = false;
    bool m_controlsEnabled = false;
};

} // namespace kolvi
