/*
 * Keeps a filtered copy of the calendar events and turns them into display text when a view asks,
 * with when() and joinLink() doing the conversions for data().
 */
#include "CalendarEventRows.h"

#include "connectors/ConnectionStore.h"

#include <QUrl>

namespace kolvi {

void CalendarEventRows::setEvents(const QList<CalendarEvent> &events)
{
    // The list is replaced as a whole inside a reset, so views drop their old indexes. Row numbers
    // can differ from positions in the given list, as cancelled events are left out.
    beginResetModel();
    m_rows.clear();
    for (const CalendarEvent &event : events) {
        if (!event.source.cancelled)
            m_rows.append(event);
    }
    endResetModel();
}

int CalendarEventRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CalendarEventRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const CalendarEvent &event = m_rows[index.row()];
    switch (role) {
    case IdRole:
        return event.id();
    case Qt::DisplayRole:
    case TitleRole:
        return event.title;
    case WhenRole:
        return when(event);
    case AttendeesRole:
        return event.attendees.join(QStringLiteral(", "));
    case JoinRole:
        return joinLink(event.joinURL);
    default:
        return {};
    }
}

QHash<int, QByteArray> CalendarEventRows::roleNames() const
{
    return {{IdRole, "eventId"}, {TitleRole, "title"}, {WhenRole, "when"}, {AttendeesRole, "attendees"},
            {JoinRole, "joinLink"}};
}

QString CalendarEventRows::when(const CalendarEvent &event)
{
    // A start time wins over an all-day date; without one, "2025-03-04" becomes "2025-03-04 · all
    // day".
    if (event.start)
        return ConnectionStore::displayTime(*event.start);
    return event.allDay.value_or(QString()) + QStringLiteral(" \u00B7 all day");
}

QString CalendarEventRows::joinLink(const std::optional<QString> &joinURL)
{
    // QUrl writes a scheme in lower case, so the text itself is tested.
    if (!joinURL || !joinURL->startsWith(QStringLiteral("https:")))
        return {};
    // The prefix alone is not enough: "https:" followed by nothing has no host and gives an empty
    // string.
    const QUrl url(*joinURL, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() ? *joinURL : QString();
}

} // namespace kolvi
