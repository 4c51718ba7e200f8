/*
 * Reaches an updater of unknown type through Qt's meta-object system: change signals are relayed
 * as changed(), and each flag is read afresh when asked for.
 */
#include "commands/UpdaterLink.h"

#include <QMetaMethod>
#include <QMetaProperty>

namespace kolvi {

UpdaterLink::UpdaterLink(QObject *updater, QObject *parent)
    : QObject(parent)
    , m_updater(updater)
{
    follow("isAvailable");
    follow("canCheckForUpdates");
}

void UpdaterLink::follow(const char *name)
{
    if (!m_updater)
        return;
    const QMetaObject *meta = m_updater->metaObject();
    const int index = meta->indexOfProperty(name);
    // A property that is missing or has no change signal is left unconnected.
    if (index < 0 || !meta->property(index).hasNotifySignal())
        return;
    // The signal is known only at run time, so both ends are given to connect() as QMetaMethod
    // objects.
    const QMetaMethod relay = metaObject()->method(metaObject()->indexOfSignal("changed()"));
    connect(m_updater, meta->property(index).notifySignal(), this, relay);
}

bool UpdaterLink::flag(const char *name) const
{
    return m_updater && m_updater->property(name).toBool();
}

bool UpdaterLink::isAvailable() const
{
    return flag("isAvailable");
}

bool UpdaterLink::canCheckForUpdates() const
{
    return flag("canCheckForUpdates");
}

void UpdaterLink::checkForUpdates()
{
    if (canCheckForUpdates())
        QMetaObject::invokeMethod(m_updater, "checkForUpdates");
}

} // namespace kolvi
