/*
 * Holds a settable dark flag and signals real changes only, after the new value is stored.
 */
#include "FixedAppearanceSource.h"

namespace kolvi {

FixedAppearanceSource::FixedAppearanceSource(bool dark, QObject *parent)
    : AppearanceSource(parent)
    , m_dark(dark)
{
}

void FixedAppearanceSource::setDark(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
}

} // namespace kolvi
