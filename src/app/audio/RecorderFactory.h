#pragma once

#include "audio/CaptureRecorder.h"

#include <functional>
#include <memory>

namespace kolvi {

// Makes the recorders of a recording: the microphone recorder
// (microphone-only recordings and the fallback) and the meeting recorder
// (microphone and call). The application records from the sound server;
// tests hand in recorders of their own.
struct RecorderFactory {
    std::function<std::shared_ptr<CaptureRecorder>()> microphone;
    std::function<std::shared_ptr<CaptureRecorder>()> meeting;

    // AudioRecorder and SystemAudioRecorder on the user's sound server.
    static RecorderFactory soundServer();
};

} // namespace kolvi
