#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace kolvi::fixtures {

// What the sound server itself delivers from some of its sources, recorded
// beside a test by a client of its own (16 kHz mono 16-bit, a stream per
// source on one connection): the reference that tells the test rig's gaps
// and delays from a recorder's. On a busy machine the test's player falls
// behind, or the server skips ahead, and a source then lacks part of what
// was played; a recorder is to keep what the source delivered, no more, and
// to place it where the source delivered it.
//
// It also notes when its data arrive, on the monotonic clock the capture
// stamps buffers with: a frame cannot arrive before it was captured, so each
// arrival bounds when the frames before it were captured. That is the same
// for every stream, and tells how far apart in time two sources delivered
// the same sound, whatever each stream's start.
//
// The streams connect at once and run until finish().
class ServerRecording {
public:
    ServerRecording(const QString &server, const QStringList &sources);
    ServerRecording(const QString &server, const QString &source)
        : ServerRecording(server, QStringList{source})
    {
    }
    ~ServerRecording();
    ServerRecording(const ServerRecording &) = delete;
    ServerRecording &operator=(const ServerRecording &) = delete;

    // Whether every stream is connected and delivering.
    bool isRecording() const;
    // What the stream of `source` (its index among the sources) holds so
    // far, while it goes on; a hole the server left is silence.
    std::vector<std::int16_t> heard(int source = 0) const;
    // Ends the recording; what the first stream holds.
    std::vector<std::int16_t> finish();

    // The latest moment, in seconds of the monotonic clock, at which frame
    // `frame` of the stream of `source` can have been captured: the tightest
    // of the bounds that the arrivals of the next second give (a stall or a
    // loss after the frame only loosens them). None before it arrived.
    std::optional<double> capturedBy(int source, std::int64_t frame) const;
    // The frames the server marked as missing in the stream of `source`.
    std::int64_t holeFrames(int source = 0) const;

private:
    struct State;
    State *m_state;
};

} // namespace kolvi::fixtures
