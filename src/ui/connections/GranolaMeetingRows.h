#pragma once

#include "connectors/GranolaMeetingList.h"

#include <QAbstractListModel>
#include <QList>

namespace kolvi {

// The Granola import tab's list: the meetings of the current listing that the
// search finds. Titles and dates are outside text, shown as plain text.
class GranolaMeetingRows : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1, // the meeting's id, lower case; the list's selection tag
        TitleRole,
        DateRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void setMeetings(const QList<GranolaMeetingSummary> &meetings);
    const QList<GranolaMeetingSummary> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The meetings whose title contains `search`, ignoring case; all of them
    // for an empty search. The search is used as typed (not trimmed).
    static QList<GranolaMeetingSummary> filtered(const QList<GranolaMeetingSummary> &meetings, const QString &search);

private:
    QList<GranolaMeetingSummary> m_rows;
};

} // namespace kolvi
