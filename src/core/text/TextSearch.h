#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace kolvi {

// Where a match lies in a text: [start, end) in UTF-16 positions.
struct TextRange {
    qsizetype start = 0;
    qsizetype end = 0;

    friend bool operator==(const TextRange &, const TextRange &) = default;
};

// A text prepared for finding one text inside another by Unicode text
// equality, case-sensitively: canonically equivalent spellings match ("é" as
// one character or as "e" and a combining accent), and a match never starts
// or ends inside a user-perceived character (a base letter and its marks, an
// emoji sequence joined by U+200D, a flag). The text itself is never changed;
// positions are those of the original text.
class SearchableText {
public:
    explicit SearchableText(QString text);

    const QString &text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }

    // The first occurrence of `needle`, or nothing; an empty needle is never
    // found.
    std::optional<TextRange> find(const SearchableText &needle) const;
    bool contains(const SearchableText &needle) const { return find(needle).has_value(); }

private:
    bool isFoldedBoundary(qsizetype position) const;
    qsizetype toTextPosition(qsizetype foldedPosition) const;

    QString m_text;
    // The text with every user-perceived character in composed form (NFC);
    // shares m_text's buffer when that is already so.
    QString m_folded;
    // Empty when every UTF-16 unit is a character of its own (only "\r\n"
    // joins two), the common case. Otherwise the character boundaries, 0 and
    // the end included, in the folded text and in the original text.
    std::vector<qsizetype> m_foldedBoundaries;
    std::vector<qsizetype> m_textBoundaries;
};

} // namespace kolvi
