#pragma once

#include "PortListeners.h"

#include <QHash>

namespace kolvi {

// Listeners a test sets by hand; a port it did not set has none.
class FakePortListeners final : public PortListeners {
public:
    QHash<quint16, ListenerOwner> owners;

    ListenerOwner owner(quint16 port) const override { return owners.value(port, ListenerOwner::None); }
};

} // namespace kolvi
