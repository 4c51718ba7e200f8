#pragma once

#include "base/Failure.h"

namespace kolvi {

// The error an operation ends with when it was cancelled on purpose. It is
// never shown as a failure: whoever cancelled knows it did.
class OperationCancelled : public Failure {
public:
    OperationCancelled();
};

} // namespace kolvi
