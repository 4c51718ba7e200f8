#pragma once

#include "records/CalendarEvent.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kolvi {

class DesktopCalendarStore;
class MeetingStore;
class RecordingCoordinator;

// The up-next card at the top of the library: which of its faces shows
// (the prompt to connect the calendar, the line saying access is off, the
// next calls, or nothing), the first three calls with their timing, tag and
// subtitle, and the actions: connect, open the calendar accounts, put the
// card away, and record a call through the one record toggle.
class UpNextModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *calendar READ calendar WRITE setCalendar NOTIFY changed)
    Q_PROPERTY(QObject *store READ store WRITE setStore NOTIFY changed)
    Q_PROPERTY(QObject *recorder READ recorder WRITE setRecorder NOTIFY changed)
    // "connect", "denied", "list" or "" (nothing shown).
    Q_PROPERTY(QString face READ face NOTIFY changed)
    Q_PROPERTY(QString connectText READ connectText CONSTANT)
    // One map per call shown: key (the call's source key), title, tag (empty
    // for none), timing ("now", "soon", "later"), subtitle.
    Q_PROPERTY(QVariantList calls READ calls NOTIFY changed)
    Q_PROPERTY(bool canRecord READ canRecord NOTIFY changed)

public:
    explicit UpNextModel(QObject *parent = nullptr);

    QObject *calendar() const;
    void setCalendar(QObject *calendar);
    QObject *store() const;
    void setStore(QObject *store);
    QObject *recorder() const;
    void setRecorder(QObject *recorder);

    QString face() const;
    static QString connectText();
    QVariantList calls() const;
    bool canRecord() const;

    Q_INVOKABLE void connectCalendar();
    Q_INVOKABLE void openSettings();
    // "Not now" and "Hide": the prompt and the notice stay away for good.
    Q_INVOKABLE void dismiss();
    // Records the call with this key as the card last showed it: its meeting
    // is selected (made when new) and the record toggle starts a recording
    // into it. The list read now may already differ from the rows on screen
    // (a call that has ended leaves it without a signal), so the call is
    // found among the calls last handed to the card, never by its place.
    Q_INVOKABLE void record(const QString &key);

Q_SIGNALS:
    void changed();

private:
    QList<CalendarEvent> shownCalls() const;
    void refollow();

    QPointer<DesktopCalendarStore> m_calendar;
    QPointer<MeetingStore> m_store;
    QPointer<RecordingCoordinator> m_recorder;
    QList<QMetaObject::Connection> m_connections;
    // The calls of the rows last handed to the card.
    mutable QList<CalendarEvent> m_shown;
};

} // namespace kolvi
