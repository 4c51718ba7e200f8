#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace kolvi {

class Failure;

// A recorder of a meeting's audio: the microphone alone (AudioRecorder) or
// the microphone with the call (SystemAudioRecorder).
class CaptureRecorder {
public:
    // 16-bit little-endian mono PCM at 16 kHz, as written to the file.
    using PcmHandler = std::function<void(const QByteArray &pcm)>;
    // The first failure after the start, reported once.
    using ErrorHandler = std::function<void(const Failure &error)>;
    // The microphone level and, when call audio is recorded, the call level.
    using LevelsHandler = std::function<void(float microphone, std::optional<float> call)>;

    virtual ~CaptureRecorder() = default;

    // Starts recording into the WAV file at the path `url`. Throws a Failure
    // when it cannot; blocks only while the sound server sets up the streams.
    virtual void start(const QString &url, PcmHandler onPCM, ErrorHandler onError, LevelsHandler onLevels) = 0;

    // Ends the recording and finishes its files; throws the failure that
    // spoiled the recording, if any.
    virtual void stop() = 0;
};

// The exception being handled, as a Failure: a Failure as it is, anything
// else wrapped in one. Call only inside a catch block.
std::exception_ptr currentFailure();

// Calls `onError` with the Failure held by `error` (when both are set).
void reportFailure(const CaptureRecorder::ErrorHandler &onError, const std::exception_ptr &error);

} // namespace kolvi
