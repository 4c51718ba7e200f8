/*
 * Keeps one process-wide string in a function-local static, constructed on first use, behind a
 * getter and a setter.
 */
#include "AppIdentity.h"

namespace kolvi::AppIdentity {

namespace {
QString &stored()
{
    static QString identifier;
    return identifier;
}
} // namespace

QString applicationId()
{
    return stored();
}

void setApplicationId(const QString &identifier)
{
    stored() = identifier;
}

} // namespace kolvi::AppIdentity
