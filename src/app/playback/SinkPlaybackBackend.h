#pragma once

#include "playback/PlaybackBackend.h"

namespace kolvi {

// Plays WAV files through the sound server's default output (QAudioSink),
// streaming the samples from the file so that a long recording is never held
// in memory. Opening reads only the header: the length is exact (the samples
// the file holds, whatever the header announces) and a file that is not a
// playable WAV file fails at once. Integer PCM of 8, 16 or 32 bits and 32-bit
// floating point are played, any rate and channel count.
class SinkPlaybackBackend final : public PlaybackBackend {
public:
    std::unique_ptr<AudioFilePlayer> open(const QString &path) override;
};

} // namespace kolvi
