/*
 * Turns one channel of the recording's levels, microphone or call, into the values a meter draws.
 * Changing the levels or the channel moves a single connection, and the values are computed from
 * the current level on each read.
 */
#include "live/CaptureMeterModel.h"

#include "live/CaptureMeter.h"

namespace kolvi {

CaptureMeterModel::CaptureMeterModel(QObject *parent)
    : QObject(parent)
{
}

void CaptureMeterModel::setLevels(CaptureLevels *levels)
{
    if (m_levels == levels)
        return;
    m_levels = levels;
    follow();
}

void CaptureMeterModel::setCall(bool call)
{
    if (m_call == call)
        return;
    m_call = call;
    follow();
}

void CaptureMeterModel::follow()
{
    // The old channel goes first, or its reports would keep redrawing this meter.
    disconnect(m_channel);
    if (m_levels)
        m_channel = m_call ? connect(m_levels, &CaptureLevels::callChanged, this, &CaptureMeterModel::changed)
                           : connect(m_levels, &CaptureLevels::microphoneChanged, this, &CaptureMeterModel::changed);
    Q_EMIT levelsChanged();
    Q_EMIT changed();
}

bool CaptureMeterModel::available() const
{
    return m_levels && (!m_call || m_levels->callAvailable());
}

float CaptureMeterModel::level() const
{
    if (!m_levels)
        return 0;
    return m_call ? m_levels->callLevel() : m_levels->microphone();
}

double CaptureMeterModel::fillWidth() const
{
    // Without levels the level is 0 and the bar keeps its stub of 4; a level of 0.05 fills half,
    // 48 of 96.
    return CaptureMeter::fillWidth(level());
}

bool CaptureMeterModel::heard() const
{
    return CaptureMeter::heard(level());
}

QString CaptureMeterModel::accessibleValue() const
{
    return CaptureMeter::accessibleValue(level());
}

} // namespace kolvi
