#pragma once

#include "Failure.h"

namespace kolvi {

// The application's general error: a sentence for the user and nothing else.
// Capture, speech, store and history code throw it with their fixed
// sentences.
class SpeechFailure : public Failure {
public:
    explicit SpeechFailure(QString message);
};

} // namespace kolvi
