#include "AppIdentity.h"

namespace kolvi::AppIdentity {

namespace {
QString &stored()
{
    static QString identifier;
    return identifier;
}
} // namespace

QString bundleIdentifier()
{
    return stored();
}

void setBundleIdentifier(const QString &identifier)
{
    stored() = identifier;
}

} // namespace kolvi::AppIdentity
