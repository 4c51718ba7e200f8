#pragma once

#include "base/Failure.h"

namespace kolvi {

// The application's general error: one fixed sentence for the user, thrown by
// the capture, speech and store code with the sentences each of them lists.
class SpeechFailure : public Failure {
public:
    explicit SpeechFailure(QString message);
};

} // namespace kolvi
