#pragma once

#include "playback/PlaybackBackend.h"

#include <QHash>
#include <QString>

#include <memory>

namespace kolvi {

// A back end without sound for tests: files are names given a length (or an
// open failure), and time passes only when the test says so.
class FakePlaybackBackend final : public PlaybackBackend {
public:
    // What the file last opened is doing; gone with its player.
    struct Track {
        double duration = 0;
        double time = 0;
        bool playing = false;
        bool prepared = false;
    };

    void addFile(const QString &path, double duration) { m_files.insert(path, duration); }
    void addFailure(const QString &path, const QString &message) { m_failures.insert(path, message); }
    // Makes play() refuse to start, as an output that cannot be opened does.
    void setRefusesToPlay(bool refuses) { m_refuses = refuses; }

    // Lets `seconds` of playback pass: a playing track moves on and stops at
    // its end.
    void advance(double seconds);
    // The track of the player opened last, while that player exists.
    std::shared_ptr<Track> track() const { return m_track.lock(); }

    // Unknown paths fail as missing files do.
    std::unique_ptr<AudioFilePlayer> open(const QString &path) override;

private:
    QHash<QString, double> m_files;
    QHash<QString, QString> m_failures;
    bool m_refuses = false;
    std::weak_ptr<Track> m_track;
};

} // namespace kolvi
