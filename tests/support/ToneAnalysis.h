#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// What tones and clicks played through the sound server became in 16 kHz
// mono 16-bit audio: in a recorder's track, or in what the server's source
// delivered beside it (ServerRecording).
namespace kolvi::fixtures {

// Seconds of the audio, counted in 10 ms windows, whose level passes
// `threshold` (full scale 1).
double toneSeconds(std::span<const std::int16_t> samples, double threshold = 0.1);

// The frequency of the loud part of the audio (10 ms windows with a level
// over 0.1): the median over its tenths of a second that hold no gap (no run
// of 8 samples below 1 % of the tenth's peak), so that a gap here and there
// does not move it.
double steadyFrequency(std::span<const std::int16_t> samples);
// The amplitude (full scale 1) of the `frequency` Hz part of the loud part
// of the audio, the median over the same tenths of a second.
double toneAmplitude(std::span<const std::int16_t> samples, double frequency);

// One tone of the audio: from its first loud sample to its last, where loud
// parts (10 ms windows with a level over 0.1) less than 0.2 s apart count as
// one tone, and a gap inside it belongs to it.
struct ToneStretch {
    std::size_t begin = 0;
    std::size_t end = 0;
};
std::vector<ToneStretch> toneStretches(std::span<const std::int16_t> samples);

// Where a steady tone (one stretch) breaks, beyond its first and last 20 ms:
// silence (8 samples or more below 1 % of its amplitude), or a seam (a
// sample off the sine that the two before it follow), as a gap in the audio
// or a jump over part of it leaves. Breaks less than 5 ms apart are one.
struct ToneBreak {
    std::size_t at = 0; // from the start of the tone
    std::size_t length = 0;
};
std::vector<ToneBreak> toneBreaks(std::span<const std::int16_t> tone);

// Whether a track kept the tones its sources delivered, as recordings beside
// it heard them (one per source it heard, in the order it heard them): as
// many tones, each as long to 30 ms, and no break that the source's own tone
// does not have too, in the same place to 20 ms and at least as long to
// 3 ms. Gaps the sound server left are in both; a gap a recorder made, or a
// jump over audio it lost, is in the track alone. What differs, when
// something does.
::testing::AssertionResult keepsTheTones(std::span<const std::int16_t> track,
                                         const std::vector<std::vector<std::int16_t>> &sources);

// Where each click of a train begins: the first sample past a quarter of
// full scale after 50 ms below it.
std::vector<std::size_t> clickOnsets(std::span<const std::int16_t> samples);

} // namespace kolvi::fixtures
