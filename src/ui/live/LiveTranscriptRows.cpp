/*
 * Presents two lists as one flat list model, final rows first and provisional rows behind them.
 * setFinal() resets the whole model, while setProvisional() reports only changes behind the final
 * rows, so a view can keep the rows above. Both setters return early on equal input and then emit
 * nothing.
 */
#include "live/LiveTranscriptRows.h"

namespace kolvi {

LiveTranscriptRows::LiveTranscriptRows(QObject *parent)
    : QAbstractListModel(parent)
{
}

int LiveTranscriptRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_final.size() + m_provisional.size());
}

QVariant LiveTranscriptRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const qsizetype at = index.row();
    const LiveTranscript::Row &row = at < m_final.size() ? m_final[at] : m_provisional[at - m_final.size()];
    switch (role) {
    case SpeakerRole:
        return row.speaker;
    case TimeRole:
        return row.time;
    case TextRole:
        return row.text;
    case ProvisionalRole:
        return row.provisional;
    default:
        return {};
    }
}

QHash<int, QByteArray> LiveTranscriptRows::roleNames() const
{
    return {{SpeakerRole, "speaker"}, {TimeRole, "time"}, {TextRole, "text"}, {ProvisionalRole, "provisional"}};
}

void LiveTranscriptRows::setFinal(QList<LiveTranscript::Row> rows)
{
    if (rows == m_final)
        return;
    beginResetModel();
    m_final = std::move(rows);
    endResetModel();
}

void LiveTranscriptRows::setProvisional(QList<LiveTranscript::Row> rows)
{
    if (rows == m_provisional)
        return;
    // Model rows of the provisional part are offset by the number of final rows. With 40 final
    // rows, going from 3 provisional rows to 1 removes model rows 41 to 42, and going from 1 to 3
    // inserts 41 to 42.
    const int base = int(m_final.size());
    const int kept = int(std::min(rows.size(), m_provisional.size()));
    if (rows.size() < m_provisional.size()) {
        beginRemoveRows({}, base + kept, base + int(m_provisional.size()) - 1);
        m_provisional.resize(kept);
        endRemoveRows();
    }
    // The rows both lists have are overwritten in place and announced as one range, including
    // those whose content stayed equal.
    for (int i = 0; i < kept; ++i)
        m_provisional[i] = rows[i];
    if (kept > 0)
        Q_EMIT dataChanged(index(base), index(base + kept - 1));
    if (rows.size() > kept) {
        beginInsertRows({}, base + kept, base + int(rows.size()) - 1);
        m_provisional.append(rows.mid(kept));
        endInsertRows();
    }
}

} // namespace kolvi
