/*
 * Presents a list of meeting summaries to Qt views as a flat, read-only model whose rows are
 * replaced as a whole, with a separate title filter that callers apply before handing the rows
 * over.
 */
#include "GranolaMeetingRows.h"

namespace kolvi {

void GranolaMeetingRows::setMeetings(const QList<GranolaMeetingSummary> &meetings)
{
    // An unchanged list skips the reset, which would otherwise make attached views drop their
    // selection and rebuild.
    if (meetings == m_rows)
        return;
    beginResetModel();
    m_rows = meetings;
    endResetModel();
}

int GranolaMeetingRows::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows in a flat list have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant GranolaMeetingRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const GranolaMeetingSummary &meeting = m_rows[index.row()];
    switch (role) {
    case IdRole:
        return meeting.id;
    // Views that ask only for the standard display text get the title.
    case Qt::DisplayRole:
    case TitleRole:
        return meeting.title;
    case DateRole:
        return meeting.date;
    default:
        return {};
    }
}

QHash<int, QByteArray> GranolaMeetingRows::roleNames() const
{
    return {{IdRole, "meetingId"}, {TitleRole, "title"}, {DateRole, "date"}};
}

QList<GranolaMeetingSummary> GranolaMeetingRows::filtered(const QList<GranolaMeetingSummary> &meetings,
                                                          const QString &search)
{
    if (search.isEmpty())
        return meetings;
    QList<GranolaMeetingSummary> found;
    for (const GranolaMeetingSummary &meeting : meetings) {
        if (meeting.title.contains(search, Qt::CaseInsensitive))
            found.append(meeting);
    }
    return found;
}

} // namespace kolvi
