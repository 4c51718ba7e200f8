/*
 * Turns each of the three state values into a short text, switching on its kind and adding only
 * the payload that kind carries.
 */
#include "engines/EngineState.h"

namespace kolvi {

QString EngineState::describe() const
{
    switch (m_kind) {
    case Kind::Ready:
        return m_adopted ? QStringLiteral("ready(adopted: true)") : QStringLiteral("ready(adopted: false)");
    case Kind::Missing: return QStringLiteral("missing(%1)").arg(m_text);
    case Kind::Failed: return QStringLiteral("failed(%1)").arg(m_text);
    case Kind::Unknown: return QStringLiteral("unknown");
    case Kind::Starting: return QStringLiteral("starting");
    case Kind::Stopped: return QStringLiteral("stopped");
    }
    // Reached only if m_kind holds a value outside the enum; the switch has no default, so
    // compilers can warn about an unhandled kind.
    return {};
}

QString ModelState::describe() const
{
    switch (m_kind) {
    // The fraction is written as it is, not as a percentage: 0.25 gives "downloading(0.25)".
    case Kind::Downloading: return QStringLiteral("downloading(%1)").arg(m_fraction);
    case Kind::Failed: return QStringLiteral("failed(%1)").arg(m_text);
    case Kind::NotNeeded: return QStringLiteral("notNeeded");
    case Kind::Missing: return QStringLiteral("missing");
    case Kind::Ready: return QStringLiteral("ready");
    }
    return {};
}

QString NotesModelState::describe() const
{
    switch (m_kind) {
    // A plain byte count without unit or digit grouping: 1'180'000'000 gives
    // "downloading(1180000000)".
    case Kind::Downloading: return QStringLiteral("downloading(%1)").arg(m_bytes);
    case Kind::Failed: return QStringLiteral("failed(%1)").arg(m_text);
    case Kind::NotNeeded: return QStringLiteral("notNeeded");
    case Kind::Missing: return QStringLiteral("missing");
    case Kind::Verifying: return QStringLiteral("verifying");
    case Kind::Ready: return QStringLiteral("ready");
    }
    return {};
}

} // namespace kolvi
