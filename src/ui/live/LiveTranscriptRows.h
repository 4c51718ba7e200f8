#pragma once

#include "live/LiveTranscript.h"

#include <QAbstractListModel>

namespace kolvi {

// The rows of the live transcript: the newest final turns, then the
// provisional rows. A new provisional word changes only the tail (rows
// updated, added or removed at the end); the final rows are rebuilt only
// when they changed.
class LiveTranscriptRows : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { SpeakerRole = Qt::UserRole + 1, TimeRole, TextRole, ProvisionalRole };

    explicit LiveTranscriptRows(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setFinal(QList<LiveTranscript::Row> rows);
    void setProvisional(QList<LiveTranscript::Row> rows);

    QList<LiveTranscript::Row> rows() const { return m_final + m_provisional; }

private:
    QList<LiveTranscript::Row> m_final;
    QList<LiveTranscript::Row> m_provisional;
};

} // namespace kolvi
