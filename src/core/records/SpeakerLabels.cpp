/*
 * Numbers distinct labels by their position, scanning a short list and using a hash index for a
 * longer one, and estimates the memory they hold.
 */
#include "records/SpeakerLabels.h"

namespace kolvi {

std::optional<quint16> SpeakerLabels::number(const QString &label)
{
    if (m_labels.size() <= inLine) {
        const qsizetype found = m_labels.indexOf(label);
        if (found >= 0)
            return quint16(found);
    } else {
        // appendNew() does not start the index, so the first lookup among more than eight labels
        // gathers them all here.
        if (m_index.isEmpty()) {
            m_index.reserve(m_labels.size() + 1);
            for (qsizetype i = 0; i < m_labels.size(); ++i)
                m_index.insert(m_labels.at(i), quint16(i));
        }
        const auto found = m_index.constFind(label);
        if (found != m_index.cend())
            return *found;
    }
    // Labels already listed are still found when the list is full; only new ones are refused.
    if (m_labels.size() >= maximum)
        return std::nullopt;
    appendNew(label);
    return quint16(m_labels.size() - 1);
}

void SpeakerLabels::appendNew(const QString &label)
{
    m_labels.append(label);
    // An index once made must receive each later label, or number() would miss it and add it
    // twice.
    if (!m_index.isEmpty())
        m_index.insert(label, quint16(m_labels.size() - 1));
}

qint64 SpeakerLabels::memoryBytes() const
{
    qint64 bytes = 0;
    for (const QString &label : m_labels)
        bytes += label.capacity() * 2;
    // The index's entries, roughly: a label's reference and its number, and
    // a bucket's share.
    if (!m_index.isEmpty())
        bytes += m_index.capacity() * qint64(sizeof(QString) + sizeof(quint16) + 2 * sizeof(void *));
    return bytes;
}

} // namespace kolvi
