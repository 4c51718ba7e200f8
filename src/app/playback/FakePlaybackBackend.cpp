/*
 * Simulates playback in memory: open() makes a Track that the player owns and the back end only
 * watches, so a test sees and advances the same state the player reports. Time moves only through
 * advance() or a seek.
 */
#include "playback/FakePlaybackBackend.h"

#include "base/Failure.h"

#include <algorithm>

namespace kolvi {
namespace {

class FakePlayer final : public AudioFilePlayer {
public:
    FakePlayer(std::shared_ptr<FakePlaybackBackend::Track> track, const bool &refuses)
        : m_track(std::move(track))
        , m_refuses(refuses)
    {
    }

    double duration() const override { return m_track->duration; }
    double currentTime() const override { return m_track->time; }
    void setCurrentTime(double seconds) override { m_track->time = std::clamp(seconds, 0.0, m_track->duration); }
    bool isPlaying() const override { return m_track->playing; }
    void prepareToPlay() override { m_track->prepared = true; }
    bool play() override
    {
        // Starting at the very end fails just as a refusal does: at 10 of 10 seconds this returns
        // false.
        m_track->playing = !m_refuses && m_track->time < m_track->duration;
        return m_track->playing;
    }
    void pause() override { m_track->playing = false; }

private:
    std::shared_ptr<FakePlaybackBackend::Track> m_track;
    // Refers to the back end's own flag, so a later setRefusesToPlay() reaches open players too;
    // the back end must outlive them.
    const bool &m_refuses;
};

} // namespace

void FakePlaybackBackend::advance(double seconds)
{
    const auto playing = m_track.lock();
    if (!playing || !playing->playing)
        return;
    // At 9 of 10 seconds, advancing by 2 lands on 10 and stops.
    playing->time = std::min(playing->time + seconds, playing->duration);
    if (playing->time >= playing->duration)
        playing->playing = false;
}

std::unique_ptr<AudioFilePlayer> FakePlaybackBackend::open(const QString &path)
{
    // A failure wins over a file added under the same path.
    if (const auto failure = m_failures.constFind(path); failure != m_failures.cend())
        throw Failure(*failure);
    const auto file = m_files.constFind(path);
    if (file == m_files.cend())
        throw Failure(QStringLiteral("No such file: ") + path);
    auto track = std::make_shared<Track>();
    track->duration = *file;
    m_track = track;
    return std::make_unique<FakePlayer>(std::move(track), m_refuses);
}

} // namespace kolvi
