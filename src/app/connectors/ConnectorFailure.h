#pragma once

#include "base/Failure.h"

namespace kolvi {

// A failure to reach or use a service the application talks to over the
// network (the connector service, the local notes server). Its message is
// the whole sentence the user sees.
class ConnectorFailure : public Failure {
public:
    explicit ConnectorFailure(QString message);
};

} // namespace kolvi
