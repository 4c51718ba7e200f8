#pragma once

#include <QString>

#include <memory>

namespace kolvi {

// One opened audio file, ready to play. Times are seconds from the start of
// the file. Used on the main thread only.
class AudioFilePlayer {
public:
    virtual ~AudioFilePlayer() = default;

    // The file's length, known as soon as it is opened.
    virtual double duration() const = 0;
    // Where playback is, or would go on from; at most duration().
    virtual double currentTime() const = 0;
    // Moves playback; a playing file goes on from there.
    virtual void setCurrentTime(double seconds) = 0;
    // False once playback reached the end of the file, or after pause().
    virtual bool isPlaying() const = 0;
    // Gets the output ready so that play() starts without delay.
    virtual void prepareToPlay() = 0;
    // Starts or resumes playback; whether it started.
    virtual bool play() = 0;
    virtual void pause() = 0;
};

// Opens files for playback: the seam between the player and the sound
// output.
class PlaybackBackend {
public:
    virtual ~PlaybackBackend() = default;

    // Opens `path` at once. Throws a Failure whose message tells why the file
    // cannot be played (missing, unreadable, not audio of a known encoding).
    virtual std::unique_ptr<AudioFilePlayer> open(const QString &path) = 0;
};

} // namespace kolvi
