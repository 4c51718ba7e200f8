/*
 * Passes one fixed, untranslated message to Failure for every cancellation.
 */
#include "async/OperationCancelled.h"

namespace kolvi {

OperationCancelled::OperationCancelled()
    : Failure(QStringLiteral("The operation was cancelled."))
{
}

} // namespace kolvi
