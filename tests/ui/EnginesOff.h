#pragma once

// A supervisor with engines off on free loopback ports: its speech start
// ends with the engine off, and it never meets a real engine.

#include "engines/EngineFixture.h"
#include "engines/EngineSupervisor.h"

#include <memory>

namespace kolvi::testing {

inline std::unique_ptr<EngineSupervisor> enginesOff()
{
    EngineSupervisor::Options options;
    options.host.speechPort = freePort();
    options.host.notesPort = freePort();
    return std::make_unique<EngineSupervisor>(options);
}

} // namespace kolvi::testing
