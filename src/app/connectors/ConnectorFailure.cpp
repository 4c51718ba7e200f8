/*
 * Passes the finished sentence on to Failure and adds nothing.
 */
#include "ConnectorFailure.h"

#include <utility>

namespace kolvi {

ConnectorFailure::ConnectorFailure(QString message)
    : Failure(std::move(message))
{
}

} // namespace kolvi
