#pragma once

#include "AudioCapture.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kolvi {

// What a recorder saw of its capture, for a look into a recording that lost
// audio: where frames the sound server delivered did not reach the files,
// and what the server's streams went through meanwhile.
struct CaptureReport {
    struct Source {
        CaptureSource source = CaptureSource::Microphone;
        // Buffers taken from the capture.
        std::int64_t buffers = 0;
        // Frames written where frames of the source had been placed already
        // (those are lost), and frames cut off at the stop's instant.
        std::int64_t overlapFrames = 0;
        std::int64_t cutFrames = 0;
        // The longest a buffer waited between the capture and the recorder.
        double longestQueueSeconds = 0;
        // Buffers whose time no stream clock gives, timed from their arrival
        // instead, and the most such a time was off by.
        std::int64_t retimedBuffers = 0;
        double furthestRetimedSeconds = 0;
    };

    // Frames that came for blocks already written, dropped.
    std::int64_t lateFramesDropped = 0;
    // Beats that wrote past audio a source had yet to deliver (it was later
    // than the recorder waits, or silent), and the most they wrote past it.
    std::int64_t beatsAheadOfASource = 0;
    double furthestAheadSeconds = 0;
    std::vector<Source> sources;
    std::vector<CaptureStreamReport> streams;

    // All of it on one line, for a person.
    QString describe() const;
};

} // namespace kolvi
