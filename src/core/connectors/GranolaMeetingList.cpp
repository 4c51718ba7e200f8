#include "connectors/GranolaMeetingList.h"

#include "base/Uuid.h"
#include "json/JsonWriter.h"

#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

// The listing's elements are those of the regular expression
//
//   <meeting\s+((?:[^>"']|"[^"]*"|'[^']*')*)>([\s\S]*?)</meeting\s*>
//
// matched left to right without overlap (\s being white space as Unicode
// defines it). A backtracking engine needs time quadratic in the text for a
// listing with many "<meeting …>" tags that are never closed, since each one
// searches to the end; this scanner finds the same elements in linear time.
// It leans on two facts of the expression: the attribute text is scanned
// deterministically (each alternative starts with its own character, and
// only an unquoted ">" ends it), and the body ends at the first closing tag
// after the opening one.

namespace kolvi::GranolaMeetingList {
namespace {

const QString openTag = QStringLiteral("<meeting");
const QString closeTag = QStringLiteral("</meeting");

// \s: tab, line feed, form feed, carriage return and the separators.
bool isSpace(char16_t c)
{
    switch (QChar::category(char32_t(c))) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
    }
}

// \w: letters and other alphabetic characters, marks, decimal digits,
// connector punctuation and the zero-width joiners.
bool isWordCharacter(char32_t c)
{
    if (c == 0x200C || c == 0x200D)
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_Letter:
    case QChar::Number_DecimalDigit:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Punctuation_Connector: return true;
    default: return false;
    }
}

char32_t codePointAt(const QString &text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i + 1]);
    return c.unicode();
}

struct Element {
    qsizetype attributesStart;
    qsizetype attributesEnd; // the ">" that ends the opening tag
};

// Where an unquoted scan of attribute text ends: at the first ">" outside
// quotes. The positions of ">", '"' and "'" are listed once, and the end
// reached from each of them is remembered, so every scan together costs
// time linear in the text.
class AttributeScanner {
public:
    explicit AttributeScanner(const QString &text)
        : m_text(text)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c == u'>' || c == u'"' || c == u'\'')
                m_specials.push_back(static_cast<qint32>(i));
        }
        m_nextSame.assign(m_specials.size(), -1);
        qint32 lastDouble = -1, lastSingle = -1;
        for (std::size_t k = m_specials.size(); k-- > 0;) {
            const char16_t c = text[m_specials[k]].unicode();
            if (c == u'"') {
                m_nextSame[k] = lastDouble;
                lastDouble = static_cast<qint32>(k);
            } else if (c == u'\'') {
                m_nextSame[k] = lastSingle;
                lastSingle = static_cast<qint32>(k);
            }
        }
        m_end.assign(m_specials.size(), unknown);
    }

    // The position of the ">" ending attribute text that starts at `from`,
    // or -1 when the text ends (or a quote is never closed) first.
    qsizetype end(qsizetype from)
    {
        auto k = static_cast<qint32>(
            std::lower_bound(m_specials.begin(), m_specials.end(), static_cast<qint32>(from)) - m_specials.begin());
        std::vector<qint32> path;
        qint32 result = -1;
        while (k < static_cast<qint32>(m_specials.size())) {
            if (m_end[static_cast<std::size_t>(k)] != unknown) {
                result = m_end[static_cast<std::size_t>(k)];
                break;
            }
            path.push_back(k);
            if (m_text[m_specials[static_cast<std::size_t>(k)]] == u'>') {
                result = m_specials[static_cast<std::size_t>(k)];
                break;
            }
            const qint32 closing = m_nextSame[static_cast<std::size_t>(k)];
            if (closing < 0)
                break;
            k = closing + 1; // the next special after the closing quote
        }
        for (const qint32 visited : path)
            m_end[static_cast<std::size_t>(visited)] = result;
        return result;
    }

private:
    static constexpr qint32 unknown = -2;

    const QString &m_text;
    std::vector<qint32> m_specials;
    std::vector<qint32> m_nextSame; // index of the next quote of the same kind
    std::vector<qint32> m_end;      // the end reached from each special, once known
};

// Every closing tag "</meeting" + white space + ">": (start, end).
std::vector<std::pair<qsizetype, qsizetype>> closingTags(const QString &text)
{
    std::vector<std::pair<qsizetype, qsizetype>> tags;
    for (qsizetype at = text.indexOf(closeTag); at >= 0; at = text.indexOf(closeTag, at + 1)) {
        qsizetype i = at + closeTag.size();
        while (i < text.size() && isSpace(text[i].unicode()))
            ++i;
        if (i < text.size() && text[i] == u'>')
            tags.emplace_back(at, i + 1);
    }
    return tags;
}

std::vector<Element> elements(const QString &text)
{
    std::vector<Element> found;
    AttributeScanner scanner(text);
    const auto closings = closingTags(text);
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(openTag, from); at >= 0; at = text.indexOf(openTag, from)) {
        from = at + 1;
        qsizetype start = at + openTag.size();
        if (start >= text.size() || !isSpace(text[start].unicode()))
            continue;
        while (start < text.size() && isSpace(text[start].unicode()))
            ++start;
        const qsizetype end = scanner.end(start);
        if (end < 0)
            continue;
        const auto closing = std::lower_bound(closings.begin(), closings.end(), std::pair{end + 1, qsizetype{0}});
        if (closing == closings.end())
            continue;
        found.push_back({start, end});
        from = closing->second;
    }
    return found;
}

// "<meeting" followed by a word boundary, anywhere in the text.
qsizetype openingTagCount(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(openTag); at >= 0; at = text.indexOf(openTag, at + 1)) {
        const qsizetype next = at + openTag.size();
        if (next >= text.size() || !isWordCharacter(codePointAt(text, next)))
            ++count;
    }
    return count;
}

// The attributes of "<meeting " + text + "/>" read as a one-element XML
// document, or nothing when that is not well-formed. The reader is reused
// from one element to the next (cleared first), which spares its set-up.
std::optional<QXmlStreamAttributes> attributes(QXmlStreamReader &reader, QStringView text)
{
    QString document = QStringLiteral("<meeting ");
    document.append(text);
    document.append(QStringLiteral("/>"));
    reader.clear();
    reader.addData(document);
    reader.setNamespaceProcessing(false);
    std::optional<QXmlStreamAttributes> found;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (found || reader.qualifiedName() != QStringLiteral("meeting"))
            return std::nullopt;
        found = reader.attributes();
    }
    if (reader.hasError())
        return std::nullopt;
    return found;
}

std::optional<GranolaMeetingSummary> summary(QXmlStreamReader &reader, QStringView attributeText)
{
    const auto read = attributes(reader, attributeText);
    if (!read || !read->hasAttribute(QStringLiteral("id")) || !read->hasAttribute(QStringLiteral("title"))
        || !read->hasAttribute(QStringLiteral("date")))
        return std::nullopt;
    const auto id = parseUuid(read->value(QStringLiteral("id")).toString());
    const QString title = read->value(QStringLiteral("title")).toString().trimmed();
    const QString date = read->value(QStringLiteral("date")).toString().trimmed();
    if (!id || title.isEmpty() || date.isEmpty())
        return std::nullopt;
    return GranolaMeetingSummary{uuidText(*id).toLower(), title, date};
}

} // namespace

std::optional<QList<GranolaMeetingSummary>> parse(const QString &text)
{
    if (JsonWriter::utf8Length(text) > maxBytes)
        return std::nullopt;
    const std::vector<Element> found = elements(text);
    if (found.empty())
        return std::nullopt;

    QList<GranolaMeetingSummary> meetings;
    QHash<QString, qsizetype> byID;
    QXmlStreamReader reader;
    for (const Element &element : found) {
        const auto meeting =
            summary(reader, QStringView(text).mid(element.attributesStart, element.attributesEnd - element.attributesStart));
        if (!meeting)
            return std::nullopt;
        if (const auto seen = byID.constFind(meeting->id); seen != byID.cend()) {
            if (meetings[*seen] != *meeting)
                return std::nullopt;
            continue;
        }
        byID.insert(meeting->id, meetings.size());
        meetings.append(*meeting);
    }
    if (openingTagCount(text) != static_cast<qsizetype>(found.size()))
        return std::nullopt;
    return meetings;
}

} // namespace kolvi::GranolaMeetingList
