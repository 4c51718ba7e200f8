/*
 * Queues the audio of one record stream until its clock can time it. arrived() tells the clock how
 * far the stream reaches, read() and skip() then move m_position over samples or gaps, and
 * handOut() cuts the queued runs into stamped buffers. The runs and the clock count in the same
 * stream frames, so both gaps and audio must advance m_position.
 */
#include "TimedStream.h"

#include <algorithm>

namespace kolvi {

TimedStream::TimedStream(const CaptureRequest &request)
    : m_request(request)
    , m_clock(request.format.sampleRate, request.hindsightSeconds)
{
}

void TimedStream::started(double now)
{
    m_startedAt = now;
}

void TimedStream::arrived(double now, std::int64_t frames)
{
    if (frames <= 0) {
        elapse(now);
        return;
    }
    // The clock gets the stream's total length, not the increment: with 4800 frames read and 480
    // waiting, it observes 5280.
    m_clock.observe(now, m_position + frames);
    if (m_lastData)
        m_longestStall = std::max(m_longestStall, now - *m_lastData);
    else if (m_startedAt)
        m_firstData = now - *m_startedAt;
    m_lastData = now;
}

void TimedStream::read(std::span<const float> samples)
{
    const auto channels = static_cast<std::size_t>(std::max(m_request.format.channels, 1));
    // Drops a trailing partial frame: 7 samples in stereo become 6, or 3 frames.
    const std::size_t whole = samples.size() / channels * channels;
    if (whole == 0)
        return;
    // A skip() since the last read leaves m_position past the end of the last run, so a new run
    // starts; within a run, frames are therefore contiguous.
    if (m_runs.empty()
        || m_runs.back().start + static_cast<std::int64_t>(m_runs.back().samples.size() / channels) != m_position)
        m_runs.push_back(Run{m_position, {}});
    std::vector<float> &run = m_runs.back().samples;
    run.insert(run.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(whole));
    m_position += static_cast<std::int64_t>(whole / channels);
}

void TimedStream::skip(std::int64_t frames)
{
    if (frames <= 0)
        return;
    m_position += frames;
    m_holeFrames += frames;
}

void TimedStream::moved(double now)
{
    ++m_moves;
    m_clock.moved(now);
}

void TimedStream::elapse(double now)
{
    m_clock.elapse(now);
}

void TimedStream::handOut(const Handler &handler)
{
    if (!m_clock.isAnchored())
        return;
    const auto channels = static_cast<std::int64_t>(std::max(m_request.format.channels, 1));
    // At least 1, as a count of 0 would keep the loop below from advancing.
    const std::int64_t perBuffer = std::max(m_request.framesPerBuffer, 1);
    const std::optional<std::int64_t> held = m_clock.heldFrom();
    while (!m_runs.empty()) {
        Run &run = m_runs.front();
        const std::int64_t end = run.start + static_cast<std::int64_t>(run.samples.size()) / channels;
        const std::int64_t limit = held ? std::clamp(*held, run.start, end) : end;
        // A gap after the run, or a hold: what comes before it goes now.
        const bool all = end < m_position || held.has_value();
        std::int64_t at = run.start;
        // With buffers of 480 and a run of 1000 frames, 480 and 480 leave and 40 wait; a hold at
        // frame 600 makes it 480 and 120 instead.
        while (at < limit && (limit - at >= perBuffer || all)) {
            const std::int64_t count = std::min(perBuffer, limit - at);
            handler(std::span<const float>(run.samples)
                        .subspan(static_cast<std::size_t>((at - run.start) * channels),
                                 static_cast<std::size_t>(count * channels)),
                    m_clock.timeOf(at));
            at += count;
        }
        // The handler's spans point into this vector, so they are valid only during the call.
        run.samples.erase(run.samples.begin(), run.samples.begin() + static_cast<std::ptrdiff_t>((at - run.start) * channels));
        run.start = at;
        if (!run.samples.empty())
            return;
        m_runs.pop_front();
    }
}

std::optional<double> TimedStream::heldSince() const
{
    const std::optional<std::int64_t> held = m_clock.heldFrom();
    if (!held)
        return std::nullopt;
    return m_clock.timeOf(*held);
}

CaptureStreamReport TimedStream::report(double now) const
{
    CaptureStreamReport report;
    report.source = m_request.source;
    report.frames = m_position;
    report.holeFrames = m_holeFrames;
    report.anchors = m_clock.anchors();
    report.jumpedSeconds = m_clock.jumpedSeconds();
    report.delays = m_clock.delays();
    const std::optional<double> held = heldSince();
    // A hold still running counts too, as do a wait for first data and a stall below.
    report.longestHoldSeconds = std::max(m_clock.longestHoldSeconds(), held ? now - *held : 0.0);
    report.returns = m_clock.returns();
    report.returnedSeconds = m_clock.returnedSeconds();
    report.moves = m_moves;
    report.firstDataSeconds = m_firstData.value_or(m_startedAt ? now - *m_startedAt : 0);
    report.longestStallSeconds = std::max(m_longestStall, m_lastData ? now - *m_lastData : 0);
    return report;
}

} // namespace kolvi
