/*
 * Turns the level reports of a recording into meter values, a history and a warning. Reports may
 * come from other threads; each is queued to the object's own thread, where apply() updates the
 * meters, the history and the monitor without locks. reset() has to come before the reports of a
 * recording, because it decides whether there is a call level and sets the zero of the monitor's
 * time.
 */
#include "audio/CaptureLevels.h"

#include "audio/SystemAudioRecorder.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <utility>

namespace kolvi {
namespace {

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr double monitorWindow = 30.0;
constexpr float decay = 0.75f;
// The meeting recorder reports the levels of each block it writes.
constexpr double reportSeconds =
    static_cast<double>(SystemAudioRecorder::blockFrames) / SystemAudioRecorder::outputRate;

} // namespace

CaptureLevels::CaptureLevels(QObject *parent)
    : CaptureLevels(steadySeconds, parent)
{
}

// The clock is called while the members are set up, so it must not be empty, and m_clock must stay
// declared before m_started.
CaptureLevels::CaptureLevels(Clock clock, QObject *parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_monitor(monitorWindow)
    , m_started(m_clock())
    , m_history(reportSeconds)
{
}

void CaptureLevels::reset(bool capturingCall)
{
    setMicrophone(0.0f);
    setCall(capturingCall ? std::optional<float>(0.0f) : std::nullopt);
    setCallMissing(false);
    m_monitor = CallAudioMonitor(monitorWindow);
    m_started = m_clock();
    m_history.clear();
}

void CaptureLevels::report(float microphone, std::optional<float> call)
{
    QMetaObject::invokeMethod(
        this, [this, microphone, call] { apply(microphone, call); }, Qt::QueuedConnection);
}

void CaptureLevels::preview(float microphone, float call, bool callMissing)
{
    setMicrophone(microphone);
    setCall(call);
    setCallMissing(callMissing);
}

SpeakerNumbering::TrackLevels CaptureLevels::levelsOver(double from, double to) const
{
    // An empty result says that there is no call track, which differs from a call track at zero.
    if (!m_call)
        return {};
    return m_history.over(from, to);
}

void CaptureLevels::apply(float microphone, std::optional<float> call)
{
    // The meters rise at once and fall by a quarter per report.
    setMicrophone(std::max(m_microphone * decay, microphone));
    // Without a call level neither the history nor the monitor moves on; only the microphone's
    // meter does.
    if (!call)
        return;
    const float c = *call;
    m_history.append(microphone, c);
    // A meter at 0.8 that gets a report of 0.1 shows 0.6, then 0.45.
    setCall(m_call ? std::max(*m_call * decay, c) : (c <= 0.0f ? 0.0f : c));
    // The warning follows the raw levels, not the decayed meters.
    const bool missing = m_monitor.observe(microphone, c, m_clock() - m_started);
    if (missing != m_callMissing)
        setCallMissing(missing);
}

void CaptureLevels::setMicrophone(float value)
{
    m_microphone = value;
    Q_EMIT microphoneChanged();
}

void CaptureLevels::setCall(std::optional<float> value)
{
    m_call = value;
    Q_EMIT callChanged();
}

void CaptureLevels::setCallMissing(bool value)
{
    m_callMissing = value;
    Q_EMIT callMissingChanged();
}

} // namespace kolvi
