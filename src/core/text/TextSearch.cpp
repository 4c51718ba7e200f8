/*
 * Finds one text inside another by comparing composed forms. The constructor prepares the folded
 * text and, unless the text is plain, two boundary lists; find searches the folded forms, rejects
 * matches that cut a character, and converts the rest to original positions. The two lists must
 * stay the same length, since an index in one is used in the other.
 */
#include "text/TextSearch.h"

#include "text/CharacterBoundaries.h"

#include <algorithm>
#include <utility>

namespace kolvi {

SearchableText::SearchableText(QString text)
    : m_text(std::move(text))
{
    // Both boundary lists stay empty here, which the position methods read as folded and original
    // positions being equal.
    if (isPlainText(m_text)) {
        m_folded = m_text;
        return;
    }
    const QString composed = m_text.normalized(QString::NormalizationForm_C);
    m_textBoundaries = characterBoundaries(m_text);
    if (composed == m_text) {
        m_folded = m_text;
        m_foldedBoundaries = m_textBoundaries;
        return;
    }
    // Composing character by character keeps the boundaries of the original
    // characters, so a match in the folded text maps back to whole
    // characters of the original.
    m_folded.reserve(composed.size());
    m_foldedBoundaries.reserve(m_textBoundaries.size());
    m_foldedBoundaries.push_back(0);
    for (std::size_t i = 1; i < m_textBoundaries.size(); ++i) {
        const qsizetype start = m_textBoundaries[i - 1];
        m_folded += QStringView(m_text)
                        .mid(start, m_textBoundaries[i] - start)
                        .toString()
                        .normalized(QString::NormalizationForm_C);
        // For "e", a combining accent and "x", the original boundaries are 0, 2, 3 and the folded
        // ones 0, 1, 2.
        m_foldedBoundaries.push_back(m_folded.size());
    }
}

bool SearchableText::isFoldedBoundary(qsizetype position) const
{
    if (m_foldedBoundaries.empty()) {
        // Without lists, only the position between "\r" and "\n" is no boundary.
        return position <= 0 || position >= m_folded.size() || m_folded[position - 1] != u'\r'
            || m_folded[position] != u'\n';
    }
    return std::binary_search(m_foldedBoundaries.begin(), m_foldedBoundaries.end(), position);
}

qsizetype SearchableText::toTextPosition(qsizetype foldedPosition) const
{
    if (m_foldedBoundaries.empty())
        return foldedPosition;
    const auto it = std::lower_bound(m_foldedBoundaries.begin(), m_foldedBoundaries.end(), foldedPosition);
    return m_textBoundaries[static_cast<std::size_t>(it - m_foldedBoundaries.begin())];
}

std::optional<TextRange> SearchableText::find(const SearchableText &needle) const
{
    const QString &pattern = needle.m_folded;
    if (pattern.isEmpty())
        return std::nullopt;
    for (qsizetype from = 0;;) {
        const qsizetype at = m_folded.indexOf(pattern, from);
        if (at < 0)
            return std::nullopt;
        const qsizetype end = at + pattern.size();
        if (isFoldedBoundary(at) && isFoldedBoundary(end))
            return TextRange{toTextPosition(at), toTextPosition(end)};
        // Moves on by one unit, not past the rejected match, because a valid match may overlap it.
        from = at + 1;
    }
}

} // namespace kolvi
