#pragma once

#include "records/CalendarEvent.h"

#include <QAbstractListModel>
#include <QList>

namespace kolvi {

// The calendar tab's rows: the events that are not cancelled, in the
// listing's order. Every text is outside text, shown as plain text.
class CalendarEventRows : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // the event's source key
        TitleRole,
        WhenRole,      // the start as a short date and time, or the all-day date + " · all day"
        AttendeesRole, // the names joined by ", "; empty when none
        JoinRole,      // the "Join" link: only an https address; empty when none
    };

    using QAbstractListModel::QAbstractListModel;

    void setEvents(const QList<CalendarEvent> &events);
    const QList<CalendarEvent> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static QString when(const CalendarEvent &event);
    // The address when it parses and its scheme is written exactly "https";
    // empty otherwise.
    static QString joinLink(const std::optional<QString> &joinURL);

private:
    QList<CalendarEvent> m_rows;
};

} // namespace kolvi
