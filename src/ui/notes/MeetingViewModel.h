#pragma once

#include "engines/EngineSupervisor.h"
#include "store/MeetingStore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

namespace kolvi {

// The base of the view models of one meeting: they hold the store and the
// meeting's id (never a copy of the meeting), read the meeting from the
// store when they need it, and recompute what they show whenever the store
// announces a change of that meeting or of the list. Main thread only.
class MeetingViewModel : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(kolvi::MeetingStore *store READ store WRITE setStore NOTIFY storeChanged)
    // The engine supervisor, for the models that show the notes engine and
    // its model; the others leave it unset.
    Q_PROPERTY(kolvi::EngineSupervisor *engines READ engines WRITE setEngines NOTIFY enginesChanged)
    // The meeting's id as upper- or lower-case UUID text; "" for none.
    Q_PROPERTY(QString meetingId READ meetingId WRITE setMeetingId NOTIFY meetingIdChanged)

public:
    explicit MeetingViewModel(QObject *parent = nullptr);

    MeetingStore *store() const { return m_store; }
    void setStore(MeetingStore *store);
    EngineSupervisor *engines() const { return m_engines; }
    void setEngines(EngineSupervisor *engines);
    QString meetingId() const { return m_meetingIdText; }
    void setMeetingId(const QString &id);
    const QUuid &id() const { return m_id; }

    // The meeting as the store holds it now; null without a store or when
    // the id is not in the library.
    const Meeting *meeting() const;

Q_SIGNALS:
    void storeChanged();
    void enginesChanged();
    void meetingIdChanged();

protected:
    // Recomputes what the model shows. Called after the store, the engines
    // or the id changed, whenever the store announces a change of the
    // meeting and whenever the notes engine or its model changes.
    virtual void update() = 0;
    // Connects the store's further signals the model follows.
    virtual void follow(MeetingStore &store) { Q_UNUSED(store) }

private:
    QPointer<MeetingStore> m_store;
    QPointer<EngineSupervisor> m_engines;
    QString m_meetingIdText;
    QUuid m_id;
};

} // namespace kolvi
