/*
 * Maps an engine state to one line of indicator, words and help, all settled in the constructor.
 * The row does not follow the state afterwards, so a changed state needs a new row.
 */
#include "sidebar/EngineRow.h"

namespace kolvi {

EngineRow::EngineRow(const EngineState &state, const QString &name, const std::optional<QString> &idleText)
{
    switch (state.kind()) {
    case EngineState::Kind::Ready:
        m_indicator = Indicator::Ok;
        m_text = name + QStringLiteral(" ready");
        break;
    case EngineState::Kind::Missing:
        m_indicator = Indicator::Alert;
        m_text = name + QStringLiteral(" not installed");
        m_help = state.text();
        break;
    case EngineState::Kind::Failed:
        m_indicator = Indicator::Alert;
        m_text = name + QStringLiteral(" didn't start");
        m_help = state.text();
        break;
    case EngineState::Kind::Starting:
        m_indicator = Indicator::Busy;
        m_text = name + QStringLiteral(" starting");
        break;
    case EngineState::Kind::Unknown:
    case EngineState::Kind::Stopped:
        m_indicator = Indicator::Idle;
        // With the name "Speech engine" and no idle text this gives "Speech engine off"; help
        // stays empty.
        m_text = idleText.value_or(name + QStringLiteral(" off"));
        break;
    }
}

} // namespace kolvi
