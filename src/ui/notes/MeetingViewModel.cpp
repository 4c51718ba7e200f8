/*
 * Ties a view model to one meeting by store and id, and turns store and engine announcements into
 * calls of update(), where subclasses rebuild what they show. The setters ignore an unchanged
 * value, announce a new one and then refresh. meeting() looks the record up on each call, so no
 * pointer to it is kept.
 */
#include "notes/MeetingViewModel.h"

namespace kolvi {

MeetingViewModel::MeetingViewModel(QObject *parent)
    : QObject(parent)
{
}

void MeetingViewModel::setStore(MeetingStore *store)
{
    if (m_store == store)
        return;
    // Drops the old store's connections to this object, including those a subclass made in
    // follow(), so it can no longer trigger update().
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (store) {
        connect(store, &MeetingStore::meetingChanged, this, [this](const QUuid &changed) {
            if (changed == m_id)
                update();
        });
        connect(store, &MeetingStore::meetingsChanged, this, [this] { update(); });
        follow(*store);
    }
    Q_EMIT storeChanged();
    update();
}

void MeetingViewModel::setEngines(EngineSupervisor *engines)
{
    if (m_engines == engines)
        return;
    if (m_engines)
        disconnect(m_engines, nullptr, this, nullptr);
    m_engines = engines;
    if (engines) {
        connect(engines, &EngineSupervisor::notesChanged, this, [this] { update(); });
        connect(engines, &EngineSupervisor::notesModelChanged, this, [this] { update(); });
        connect(engines, &EngineSupervisor::statusChanged, this, [this] { update(); });
    }
    Q_EMIT enginesChanged();
    update();
}

void MeetingViewModel::setMeetingId(const QString &id)
{
    if (id == m_meetingIdText)
        return;
    m_meetingIdText = id;
    // Text that is not a UUID gives a null id, for which meeting() returns null.
    m_id = QUuid::fromString(id);
    Q_EMIT meetingIdChanged();
    update();
}

const Meeting *MeetingViewModel::meeting() const
{
    if (!m_store || m_id.isNull())
        return nullptr;
    return m_store->meeting(m_id);
}

} // namespace kolvi
