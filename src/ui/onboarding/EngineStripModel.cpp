/*
 * Recomputes the engine strip's card when the supervisor signals a change, and once at
 * construction.
 */
#include "EngineStripModel.h"

#include "engines/EngineSupervisor.h"

namespace kolvi {

EngineStripModel::EngineStripModel(EngineSupervisor *engines, QObject *parent)
    : QObject(parent)
    , m_engines(engines)
{
    for (auto changed : {&EngineSupervisor::modelsChanged, &EngineSupervisor::speechChanged,
                         &EngineSupervisor::statusChanged})
        connect(engines, changed, this, &EngineStripModel::update);
    update();
}

void EngineStripModel::retry()
{
    if (m_engines)
        m_engines->retryModels();
}

void EngineStripModel::update()
{
    if (!m_engines)
        return;
    EngineStripCard card = EngineStripCard::choose(m_engines->models(), m_engines->speech(),
                                                   m_engines->transcriptsSlow(), m_engines->host().capable);
    // Several signals can lead to the same card; comparing first spares QML a needless
    // cardChanged().
    if (card == m_card)
        return;
    m_card = std::move(card);
    Q_EMIT cardChanged();
}

} // namespace kolvi
