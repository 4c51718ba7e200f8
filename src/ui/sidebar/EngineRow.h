#pragma once

#include "engines/EngineState.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>

namespace kolvi {

// One engine line at the foot of the sidebar: a small indicator, the engine's
// words and a hover help text, all derived from the engine's state.
class EngineRow {
    Q_GADGET
    Q_PROPERTY(Indicator indicator READ indicator CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QString help READ help CONSTANT)

public:
    enum class Indicator {
        Ok,      // a filled dot in the "ok" colour
        Alert,   // a filled dot in the recording colour
        Busy,    // a small spinning indicator
        Idle,    // a hollow ring in the faint colour
    };
    Q_ENUM(Indicator)

    EngineRow() = default;
    // `idleText` replaces "<name> off" while the engine is unknown or stopped.
    EngineRow(const EngineState &state, const QString &name, const std::optional<QString> &idleText = std::nullopt);

    Indicator indicator() const noexcept { return m_indicator; }
    const QString &text() const noexcept { return m_text; }
    // The state's message for a missing or failed engine, else empty.
    const QString &help() const noexcept { return m_help; }

    friend bool operator==(const EngineRow &, const EngineRow &) = default;

private:
    Indicator m_indicator = Indicator::Idle;
    QString m_text;
    QString m_help;
};

} // namespace kolvi

Q_DECLARE_METATYPE(kolvi::EngineRow)
