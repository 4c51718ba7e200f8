#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace kolvi {

// The distinct speaker labels of a compact list, numbered in the order they
// first appear. A transcript names a few speakers, which are compared one by
// one; a record may name thousands, which are found through an index made
// the first time it is needed, so that adding turn after turn stays linear.
class SpeakerLabels {
public:
    // As many labels as a row's 16-bit number can name.
    static constexpr qsizetype maximum = 65535;

    qsizetype size() const { return m_labels.size(); }
    const QString &at(qsizetype index) const { return m_labels.at(index); }
    const QList<QString> &list() const { return m_labels; }

    // The label's number, the label added when it is new; nothing when it
    // is new and the list is full.
    std::optional<quint16> number(const QString &label);
    // Adds a label known to be new.
    void appendNew(const QString &label);

    qint64 memoryBytes() const;

private:
    // Up to this many labels are compared one by one.
    static constexpr qsizetype inLine = 8;

    QList<QString> m_labels;
    QHash<QString, quint16> m_index; // every label, once made
};

} // namespace kolvi
