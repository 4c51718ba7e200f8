#pragma once

#include "audio/CallAudioMonitor.h"
#include "audio/LevelHistory.h"

#include <QObject>

#include <functional>
#include <optional>

namespace kolvi {

// The live level meters of a recording: the microphone, the call audio (none
// while no call audio is captured) and the "Not hearing the call" warning.
// Lives on the main thread; only report() may be called from other threads.
//
// Every assignment of a value is announced, also when the value stays the
// same, except callMissing, which is announced only when it changes during
// a recording. QML reads the optional call level as callAvailable plus
// callLevel (0 while unavailable); both are announced by callChanged().
//
// While call audio is captured it also keeps the history of both tracks'
// levels as reported (one report per block of the meeting recorder), so that
// the track that carried a stretch of the recording can be told while it
// runs.
class CaptureLevels : public QObject {
    Q_OBJECT
    Q_PROPERTY(float microphone READ microphone NOTIFY microphoneChanged)
    Q_PROPERTY(bool callAvailable READ callAvailable NOTIFY callChanged)
    Q_PROPERTY(float callLevel READ callLevel NOTIFY callChanged)
    Q_PROPERTY(bool callMissing READ callMissing NOTIFY callMissingChanged)

public:
    // Seconds on a steady clock; only differences are used.
    using Clock = std::function<double()>;

    // The default clock is monotonic, so a change of the system time during
    // a call does not move the 30-second window.
    explicit CaptureLevels(QObject *parent = nullptr);
    explicit CaptureLevels(Clock clock, QObject *parent = nullptr);

    float microphone() const noexcept { return m_microphone; }
    std::optional<float> call() const noexcept { return m_call; }
    bool callAvailable() const noexcept { return m_call.has_value(); }
    float callLevel() const noexcept { return m_call.value_or(0.0f); }
    bool callMissing() const noexcept { return m_callMissing; }

    // Starts the meters of a new recording: microphone 0, call 0 when call
    // audio is captured (else none), no warning, a fresh monitor, an empty
    // history and a new start time. Announces all three values.
    void reset(bool capturingCall);

    // Hands one pair of levels to the main thread, where it is applied in
    // turn; callable from any thread, never merged or dropped. The object
    // must outlive the threads that report to it.
    void report(float microphone, std::optional<float> call);

    // Sets the three values as given, without decay or monitor (for rendering
    // a recording screen with fixed meters).
    void preview(float microphone, float call, bool callMissing);

    // The levels of both tracks over a span of the recording (seconds from
    // its start), from the reports applied since the last reset; without a
    // call level while no call audio is captured.
    SpeakerNumbering::TrackLevels levelsOver(double from, double to) const;
    const LevelHistory &history() const noexcept { return m_history; }

Q_SIGNALS:
    void microphoneChanged();
    void callChanged();
    void callMissingChanged();

private:
    void apply(float microphone, std::optional<float> call);
    void setMicrophone(float value);
    void setCall(std::optional<float> value);
    void setCallMissing(bool value);

    Clock m_clock;
    float m_microphone = 0.0f;
    std::optional<float> m_call;
    bool m_callMissing = false;
    CallAudioMonitor m_monitor{30.0};
    double m_started = 0;
    LevelHistory m_history;
};

} // namespace kolvi
