/*
 * Builds the health URL by plain joining, so healthPath must bring its own leading slash.
 */
#include "engines/EngineSpec.h"

namespace kolvi {

QUrl EngineSpec::healthURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port) + healthPath);
}

} // namespace kolvi
