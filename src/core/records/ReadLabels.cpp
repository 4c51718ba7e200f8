/*
 * Numbers distinct labels by first appearance, trying the last label found, then a short scan or
 * the hash index.
 */
#include "records/ReadLabels.h"

#include "json/JsonMembers.h"

namespace kolvi {

ReadLabels::Found ReadLabels::find(std::string_view label)
{
    // On an empty list m_last is 0, which is not below the size, so nothing is read out of range.
    if (m_last < m_labels.size() && json::sameText(m_labels[m_last], label))
        return {m_last, false};
    if (m_labels.size() <= inLine) {
        for (std::size_t i = 0; i < m_labels.size(); ++i) {
            if (json::sameText(m_labels[i], label)) {
                m_last = i;
                return {i, false};
            }
        }
    } else if (const auto found = m_index.find(label); found != m_index.end()) {
        m_last = found->second;
        return {m_last, false};
    }
    m_labels.push_back(label);
    m_last = m_labels.size() - 1;
    if (m_labels.size() > inLine) {
        // The ninth label puts all nine into the index; later ones add only themselves.
        if (m_index.empty()) {
            m_index.reserve(m_labels.size() * 2);
            for (std::size_t i = 0; i < m_labels.size(); ++i)
                m_index.emplace(m_labels[i], i);
        } else {
            m_index.emplace(label, m_last);
        }
    }
    return {m_last, true};
}

} // namespace kolvi
