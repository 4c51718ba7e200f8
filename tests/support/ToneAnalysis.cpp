/*
 * Finds tones, the breaks in them and clicks in 16 kHz 16-bit audio, and judges whether a track
 * kept the tones its sources delivered. For that, keepsTheTones() cuts both sides into stretches
 * with toneStretches(), pairs them in order and compares their lengths and breaks. toneBreaks()
 * first measures a tone's frequency and amplitude over its steady tenths, then looks for samples
 * that do not fit such a sine. Medians over the tenths keep a single odd one from shifting either
 * measure.
 */
#include "ToneAnalysis.h"

#include "AudioFixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <sstream>

namespace kolvi::fixtures {
namespace {

constexpr int rate = 16000;
constexpr std::size_t window = 160; // 10 ms
constexpr double loudLevel = 0.1;

// `at` has to leave a whole window before the end, as the callers' loops see to.
bool loud(std::span<const std::int16_t> samples, std::size_t at)
{
    return rms(samples.subspan(at, window)) > loudLevel;
}

double milliseconds(std::size_t samples)
{
    return static_cast<double>(samples) * 1000.0 / rate;
}

// The tenths of a second of the loud part of 16 kHz audio (from its first
// to its last 10 ms window with a level over 0.1) that hold no gap: no run of
// 8 samples below 1 % of the tenth's peak, as a sound server that skipped
// leaves in what it delivers, and as the start or the end of a tone does.
std::vector<std::span<const std::int16_t>> steadyTenths(std::span<const std::int16_t> samples)
{
    constexpr std::size_t tenth = 1600;
    std::size_t first = samples.size();
    std::size_t last = 0;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
        if (rms(samples.subspan(at, window)) > 0.1) {
            first = std::min(first, at);
            last = at + window;
        }
    }
    std::vector<std::span<const std::int16_t>> tenths;
    // Only whole tenths count: loud audio from 320 to 5120 gives those at 320, 1920 and 3520.
    // Without a loud window `last` is still 0, and the loop does not run.
    for (std::size_t at = first; at + tenth <= last; at += tenth) {
        const std::span<const std::int16_t> part = samples.subspan(at, tenth);
        int peak = 0;
        for (const std::int16_t sample : part)
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        int quiet = 0;
        bool gap = false;
        for (const std::int16_t sample : part) {
            // With a peak of 20000, samples below 200 are quiet. A sine's own zero crossings do
            // not add up to a gap: at 440 Hz it moves on by 0.17 radians a sample, while the band
            // below 1 % is only 0.02 wide.
            quiet = std::abs(static_cast<int>(sample)) * 100 < peak ? quiet + 1 : 0;
            gap = gap || quiet >= 8;
        }
        if (!gap)
            tenths.push_back(part);
    }
    return tenths;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    // An even count gives the upper of the two middle values: 1, 2, 3, 4 gives 3.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}


// The first sample from `from` on (the last before `to`, when `backwards`)
// whose magnitude passes the loud level.
std::size_t loudSample(std::span<const std::int16_t> samples, std::size_t from, std::size_t to, bool backwards)
{
    const int threshold = static_cast<int>(loudLevel * 32767);
    // Backwards, the result is one past the loud sample, so that a begin and an end found here
    // form a half-open range. When nothing is loud, the bound the search started from comes back.
    if (backwards) {
        for (std::size_t i = to; i > from; --i) {
            if (std::abs(static_cast<int>(samples[i - 1])) >= threshold)
                return i;
        }
        return to;
    }
    for (std::size_t i = from; i < to; ++i) {
        if (std::abs(static_cast<int>(samples[i])) >= threshold)
            return i;
    }
    return from;
}

// Whether break `b` of a track stands where break `a` of its source does,
// and is no longer.
bool matches(const ToneBreak &a, const ToneBreak &b)
{
    constexpr std::size_t place = rate / 50;  // 20 ms
    constexpr std::size_t longer = rate / 333; // 3 ms
    // Both places count from the start of their own tone. A source's break at 1000 for 80 samples
    // matches one at 1390 for 100, as 1390 <= 1000 + 80 + 320 and 100 <= 80 + 48; at 1401, or with
    // a length of 129, it would not.
    return b.at <= a.at + a.length + place && a.at <= b.at + b.length + place && b.length <= a.length + longer;
}

} // namespace

double toneSeconds(std::span<const std::int16_t> samples, double threshold)
{
    int windows = 0;
    // The loud windows need not be adjacent, and a rest shorter than a window is left out: 400
    // samples count for 0.02 s at most.
    for (std::size_t at = 0; at + window <= samples.size(); at += window)
        windows += rms(samples.subspan(at, window)) > threshold;
    return windows * 0.01;
}

double steadyFrequency(std::span<const std::int16_t> samples)
{
    std::vector<double> frequencies;
    for (const std::span<const std::int16_t> tenth : steadyTenths(samples)) {
        const double frequency = toneFrequency(tenth, 16000);
        if (frequency > 0)
            frequencies.push_back(frequency);
    }
    return median(std::move(frequencies));
}

double toneAmplitude(std::span<const std::int16_t> samples, double frequency)
{
    const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / 16000);
    std::vector<double> amplitudes;
    for (const std::span<const std::int16_t> tenth : steadyTenths(samples)) {
        // Goertzel's filter over the tenth, through a Hann window (whose
        // mean of one half the amplitude is made up for at the end).
        const auto size = static_cast<double>(tenth.size());
        double previous = 0;
        double beforePrevious = 0;
        for (std::size_t i = 0; i < tenth.size(); ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / (size - 1));
            const double next = hann * tenth[i] / 32767.0 + coefficient * previous - beforePrevious;
            beforePrevious = previous;
            previous = next;
        }
        const double power =
            previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
        // A sine of amplitude A gives the filter a magnitude of about A * size / 2, and the window
        // halves that, so 4 / size brings A back: 0.5 over 1600 samples gives 200, and 4 * 200 /
        // 1600 is 0.5. Rounding can take the power just below zero, which the square root must not
        // see.
        amplitudes.push_back(4 * std::sqrt(std::max(power, 0.0)) / size);
    }
    return median(std::move(amplitudes));
}


std::vector<ToneStretch> toneStretches(std::span<const std::int16_t> samples)
{
    constexpr std::size_t apart = rate / 5; // 0.2 s
    std::vector<ToneStretch> stretches;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
        if (!loud(samples, at))
            continue;
        // A pause shorter than 0.2 s stays inside the stretch, so that a gap shows up as a break
        // and not as two tones. After an end at 1600, a loud window at 4640 still joins and one at
        // 4800 starts a new stretch.
        if (!stretches.empty() && at < stretches.back().end + apart) {
            stretches.back().end = at + window;
            continue;
        }
        stretches.push_back({at, at + window});
    }
    // To the sample: from the first loud sample to the last.
    for (ToneStretch &stretch : stretches) {
        // The search begins a window early, because a tone that starts late in a window may leave
        // that window's level too low. The end is searched for the same way, down to the begin
        // found here.
        stretch.begin = loudSample(samples, stretch.begin >= window ? stretch.begin - window : 0,
                                   std::min(stretch.begin + window, samples.size()), false);
        stretch.end = loudSample(samples, stretch.begin, std::min(stretch.end + window, samples.size()), true);
    }
    return stretches;
}

std::vector<ToneBreak> toneBreaks(std::span<const std::int16_t> tone)
{
    constexpr std::size_t margin = rate / 50; // 20 ms
    constexpr std::size_t silence = 8;
    constexpr std::size_t joined = rate / 200; // 5 ms
    // Beyond both margins at least three samples must remain. This also keeps the unsigned loop
    // bound below from wrapping, and the margin leaves two earlier samples for the first residual.
    if (tone.size() < 2 * margin + 3)
        return {};
    double frequency = steadyFrequency(tone);
    if (frequency <= 0)
        frequency = toneFrequency(tone, rate);
    // Without a steady tenth the amplitude is 0, and no breaks are reported.
    double amplitude = toneAmplitude(tone, frequency) * 32767;
    if (amplitude <= 0)
        return {};
    // A sine follows x[n] = c x[n-1] - x[n-2]: a sample far off that is a
    // seam. The recorders' and the server's resampling, a slightly wrong
    // frequency and the 16-bit steps stay far below a hundredth of full scale.
    const double c = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    std::vector<std::size_t> off;
    std::size_t quiet = 0;
    for (std::size_t i = margin; i < tone.size() - margin; ++i) {
        const double x = tone[i];
        quiet = std::abs(x) < amplitude / 100 ? quiet + 1 : 0;
        const double residual = x - c * tone[i - 1] + tone[i - 2];
        // Silence needs a test of its own, because zeros satisfy the recurrence and leave no
        // residual except at its edges. On the eighth quiet sample the seven before it are added
        // as well; comparing with the last entry keeps the list ascending and free of duplicates.
        if (quiet >= silence) {
            // The whole run of silence, once it is long enough to be one.
            for (std::size_t j = i + 1 - std::min(quiet, silence); j <= i; ++j) {
                if (off.empty() || off.back() < j)
                    off.push_back(j);
            }
        } else if (std::abs(residual) > amplitude * 0.03) {
            off.push_back(i);
        }
    }
    std::vector<ToneBreak> breaks;
    for (const std::size_t i : off) {
        // Places up to 5 ms past a break's end extend it. From a break at 1000 of length 1, sample
        // 1050 makes the length 51; then 1131 would still join, while 1132 starts a new break.
        if (!breaks.empty() && i <= breaks.back().at + breaks.back().length + joined) {
            breaks.back().length = i + 1 - breaks.back().at;
            continue;
        }
        breaks.push_back({i, 1});
    }
    return breaks;
}

::testing::AssertionResult keepsTheTones(std::span<const std::int16_t> track,
                                         const std::vector<std::vector<std::int16_t>> &sources)
{
    struct Tone {
        std::span<const std::int16_t> samples;
    };
    std::vector<Tone> delivered;
    for (const std::vector<std::int16_t> &source : sources) {
        // Tones are listed source by source and later paired with the track's by index, so the
        // sources have to come in the order in which their tones follow each other in the track.
        for (const ToneStretch &stretch : toneStretches(source))
            delivered.push_back({std::span(source).subspan(stretch.begin, stretch.end - stretch.begin)});
    }
    std::vector<Tone> kept;
    for (const ToneStretch &stretch : toneStretches(track))
        kept.push_back({track.subspan(stretch.begin, stretch.end - stretch.begin)});

    std::ostringstream differences;
    std::ostringstream context;
    if (kept.size() != delivered.size()) {
        differences << "the track holds " << kept.size() << " tones, the sources delivered " << delivered.size()
                    << "; ";
    }
    context << "(tones in the track:";
    for (const Tone &tone : kept)
        context << ' ' << milliseconds(tone.samples.size()) << " ms";
    context << "; delivered:";
    for (const Tone &tone : delivered)
        context << ' ' << milliseconds(tone.samples.size()) << " ms";
    context << ')';
    // When the counts differ, the pairs that exist are still compared, to show more of what
    // happened.
    for (std::size_t i = 0; i < std::min(kept.size(), delivered.size()); ++i) {
        const std::span<const std::int16_t> ours = kept[i].samples;
        const std::span<const std::int16_t> theirs = delivered[i].samples;
        if (std::abs(milliseconds(ours.size()) - milliseconds(theirs.size())) > 30) {
            differences << "tone " << i + 1 << " lasts " << milliseconds(ours.size()) << " ms, the source delivered "
                        << milliseconds(theirs.size()) << " ms; ";
        }
        const std::vector<ToneBreak> sourceBreaks = toneBreaks(theirs);
        // The check goes one way: a break found only in the source is no difference and is merely
        // listed in the context.
        for (const ToneBreak &gap : toneBreaks(ours)) {
            const bool theirsToo = std::any_of(sourceBreaks.begin(), sourceBreaks.end(),
                                               [&](const ToneBreak &source) { return matches(source, gap); });
            if (!theirsToo) {
                differences << "tone " << i + 1 << " breaks for " << milliseconds(gap.length) << " ms at "
                            << milliseconds(gap.at) << " ms, where the source's does not; ";
            }
        }
        if (!sourceBreaks.empty()) {
            context << " (the source's tone " << i + 1 << " breaks at";
            for (const ToneBreak &gap : sourceBreaks)
                context << ' ' << milliseconds(gap.at) << " ms for " << milliseconds(gap.length) << " ms";
            context << ')';
        }
    }
    if (differences.tellp() == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences.str() << context.str();
}

std::vector<std::size_t> clickOnsets(std::span<const std::int16_t> samples)
{
    std::vector<std::size_t> onsets;
    std::size_t quietSince = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(static_cast<int>(samples[i])) < 8192)
            continue;
        // `quietSince` holds the last loud sample, so a new onset needs 800 samples (50 ms) since
        // then. Loud samples at 1000, 1010 and 1900 give onsets at 1000 and 1900. The test for an
        // empty list lets a first click before sample 800 count.
        if (i - quietSince >= 800 || onsets.empty())
            onsets.push_back(i);
        quietSince = i;
    }
    return onsets;
}

} // namespace kolvi::fixtures
