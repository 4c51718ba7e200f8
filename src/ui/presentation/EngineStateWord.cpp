/*
 * Turns an engine state's kind into a fixed English word.
 */
#include "presentation/EngineStateWord.h"

#include "engines/EngineState.h"

namespace kolvi {

QString engineStateWord(const EngineState &state)
{
    switch (state.kind()) {
    case EngineState::Kind::Ready:
        return QStringLiteral("Ready");
    case EngineState::Kind::Missing:
        return QStringLiteral("Not installed");
    case EngineState::Kind::Failed:
        return QStringLiteral("Didn't start");
    case EngineState::Kind::Unknown:
        return QStringLiteral("Checking");
    case EngineState::Kind::Starting:
        return QStringLiteral("Starting");
    // Stopped shares the final return with any value outside the enumeration; without a default
    // label, a compiler can still warn about a kind not handled here.
    case EngineState::Kind::Stopped:
        break;
    }
    return QStringLiteral("Off");
}

} // namespace kolvi
