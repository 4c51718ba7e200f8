/*
 * Builds a JSON text token by token in one growing byte buffer. A stack of frames, one for each
 * open object or array, decides what may come next and whether a comma or indentation goes first.
 * In an object the key writes the separator and marks itself pending, and the value after it only
 * clears that mark; in an array the value does the separating. Calls in a wrong order throw
 * std::logic_error, a number that is not finite throws EncodingFailure. Texts are measured first
 * and then encoded in place, so measuring and writing must agree byte for byte. take() comes last,
 * after everything is closed.
 */
#include "json/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace kolvi {
namespace {

// JSON requires escaping only the quotation mark, the backslash and the
// control characters; the common ones get their short forms.
bool needsEscape(char16_t c)
{
    // Other characters, U+007F included, go out unescaped.
    return c < 0x20 || c == '"' || c == '\\';
}

qsizetype escapedLength(char16_t c)
{
    switch (c) {
    case '"': case '\\': case '/': case '\n': case '\r': case '\t': case '\b': case '\f': return 2;
    default: return 6;
    }
}

char *writeEscape(char *out, char16_t c)
{
    static constexpr char hex[] = "0123456789abcdef";
    *out++ = '\\';
    switch (c) {
    case '"': *out++ = '"'; break;
    case '\\': *out++ = '\\'; break;
    case '/': *out++ = '/'; break;
    case '\n': *out++ = 'n'; break;
    case '\r': *out++ = 'r'; break;
    case '\t': *out++ = 't'; break;
    case '\b': *out++ = 'b'; break;
    case '\f': *out++ = 'f'; break;
    default:
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = hex[c >> 4];
        *out++ = hex[c & 0xF];
    }
    return out;
}

// The bounds check comes before the second unit is read, so a high half at the very end of the
// text counts as unpaired.
bool isSurrogatePairAt(QStringView text, qsizetype i)
{
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
}

// The UTF-8 length of `text` with `asciiLength(c)` bytes for each ASCII
// unit c; a UTF-16 unit that is half of no pair counts one byte ("?").
template <class AsciiLength>
qsizetype encodedLength(QStringView text, AsciiLength asciiLength)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += asciiLength(c);
        } else if (c < 0x800) {
            bytes += 2;
        } else if (isSurrogatePairAt(text, i)) {
            bytes += 4;
            // The low half is already counted in the 4 bytes; without this step it would be
            // counted again as a lone half.
            ++i;
        } else {
            bytes += QChar::isSurrogate(c) ? 1 : 3;
        }
    }
    return bytes;
}

} // namespace

bool JsonWriter::escaped(char16_t c) const
{
    return needsEscape(c) || (m_escapeSlashes && c == u'/');
}

// Counts the plain UTF-8 bytes, without quotation marks or escapes.
qsizetype JsonWriter::utf8Length(QStringView text)
{
    return encodedLength(text, [](char16_t) { return qsizetype{1}; });
}

EncodingFailure::EncodingFailure(const QString &key)
    : Failure(key.isEmpty()
                  ? QStringLiteral("The record holds a number that is not finite, so it was not written.")
                  : QStringLiteral("The record holds a number that is not finite (\u201C%1\u201D), so it was not written.")
                        .arg(key))
{
}

JsonWriter::JsonWriter(Style style, qsizetype expectedSize)
    : m_style(style)
{
    if (expectedSize > 0)
        m_out.reserve(expectedSize);
    m_frames.reserve(8);
}

QByteArray JsonWriter::take()
{
    // An open frame means that a closing bracket is still owed, so the text would be cut short.
    if (!m_frames.empty())
        throw std::logic_error("JsonWriter: unfinished object or array");
    if (m_style == Style::Pretty && !m_out.isEmpty())
        m_out.append('\n');
    return std::move(m_out);
}

// Lengthens the output by `count` bytes and returns where they start. The caller must fill all of
// them, and the pointer holds only until the output is next changed, since growing may move the
// buffer.
char *JsonWriter::grow(qsizetype count)
{
    // QByteArray grows its capacity geometrically, so this stays amortised
    // constant; one resize per token is far cheaper than appending pieces.
    const qsizetype at = m_out.size();
    m_out.resize(at + count);
    return m_out.data() + at;
}

void JsonWriter::put(std::string_view text)
{
    std::memcpy(grow(static_cast<qsizetype>(text.size())), text.data(), text.size());
}

void JsonWriter::newline(std::size_t depth)
{
    m_out.append('\n');
    m_out.append(static_cast<qsizetype>(depth * 2), ' ');
}

// Called before each value, and before a new frame is pushed, so that it acts on the container the
// value belongs to. At the top level it lets one value through and refuses a second.
void JsonWriter::beforeValue()
{
    if (m_frames.empty()) {
        if (!m_out.isEmpty())
            throw std::logic_error("JsonWriter: more than one top-level value");
        return;
    }
    Frame &frame = m_frames.back();
    if (frame.object) {
        if (!frame.keyPending)
            throw std::logic_error("JsonWriter: object member without a key");
        frame.keyPending = false;
        return;
    }
    // The count is raised before the element is written: the first sees 0 and gets no comma, the
    // second sees 1 and gets one.
    if (frame.count++ > 0)
        put(",");
    if (m_style == Style::Pretty)
        newline(m_frames.size());
}

void JsonWriter::beginObject(KeyOrder order)
{
    beforeValue();
    put("{");
    m_frames.push_back(Frame{true, 0, {}, false, order == KeyOrder::Sorted});
}

void JsonWriter::beginArray()
{
    beforeValue();
    put("[");
    m_frames.push_back(Frame{false, 0, {}, false, true});
}

void JsonWriter::endObject()
{
    // A pending key here would be a member without a value, so closing is refused too.
    if (m_frames.empty() || !m_frames.back().object || m_frames.back().keyPending)
        throw std::logic_error("JsonWriter: endObject without a matching beginObject");
    const bool empty = m_frames.back().count == 0;
    m_frames.pop_back();
    // The frame is already popped, so the bracket is indented like the line that opened the
    // object: closing at depth 2 leaves one frame and gives two spaces. An empty object stays on
    // one line as {}.
    if (m_style == Style::Pretty && !empty)
        newline(m_frames.size());
    put("}");
}

void JsonWriter::endArray()
{
    if (m_frames.empty() || m_frames.back().object)
        throw std::logic_error("JsonWriter: endArray without a matching beginArray");
    const bool empty = m_frames.back().count == 0;
    m_frames.pop_back();
    if (m_style == Style::Pretty && !empty)
        newline(m_frames.size());
    put("]");
}

void JsonWriter::key(std::string_view utf8Key)
{
    writeKey(utf8Key);
}

void JsonWriter::key(const QString &k)
{
    const QByteArray utf8 = k.toUtf8();
    writeKey(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

void JsonWriter::writeKey(std::string_view utf8Key)
{
    if (m_frames.empty() || !m_frames.back().object || m_frames.back().keyPending)
        throw std::logic_error("JsonWriter: key outside an object");
    Frame &frame = m_frames.back();
    // The comparison is strict, so a repeated key fails as well as a smaller one. It goes by UTF-8
    // bytes, which is the order of code points. Objects begun without sorted order skip the check.
    if (frame.sortedKeys && frame.count > 0 && !(std::string_view(frame.lastKey) < utf8Key))
        throw std::logic_error("JsonWriter: keys out of order: \"" + frame.lastKey + "\" then \""
                               + std::string(utf8Key) + "\"");
    if (frame.count++ > 0)
        put(",");
    if (m_style == Style::Pretty)
        newline(m_frames.size());
    frame.lastKey.assign(utf8Key);
    frame.keyPending = true;
    // Kept outside the frame so that number() can name the last key written, even when the number
    // stands in an array under that key.
    m_currentKey.assign(utf8Key);
    writeQuoted(utf8Key);
    put(m_style == Style::Pretty ? std::string_view(": ") : std::string_view(":"));
}

void JsonWriter::string(const QString &text)
{
    beforeValue();
    writeQuoted(QStringView(text));
}

void JsonWriter::string(std::string_view utf8)
{
    beforeValue();
    writeQuoted(utf8);
}

void JsonWriter::writeQuoted(std::string_view utf8)
{
    // The first pass counts only what escaping adds, so a text without escapes can be copied in
    // one block. For a"b that is 1 extra byte, and 3 + 1 + 2 quotation marks make 6.
    std::size_t extra = 0;
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (escaped(c))
            extra += static_cast<std::size_t>(escapedLength(c)) - 1;
    }
    char *out = grow(static_cast<qsizetype>(utf8.size() + extra + 2));
    *out++ = '"';
    if (extra == 0) {
        std::memcpy(out, utf8.data(), utf8.size());
        out += utf8.size();
    } else {
        for (const char ch : utf8) {
            const auto c = static_cast<unsigned char>(ch);
            if (escaped(c))
                out = writeEscape(out, c);
            else
                *out++ = ch;
        }
    }
    *out = '"';
}

// Straight from UTF-16 to escaped UTF-8 in the output, with no temporary
// text: a UTF-16 unit that is half of no pair is written as "?", as
// QString::toUtf8() writes it.
void JsonWriter::writeQuoted(QStringView text)
{
    // The branches below mirror those of encodedLength(); a change to one must be made in the
    // other, or the writing runs past the reserved bytes or leaves some unfilled.
    const qsizetype size = 2 + encodedLength(text, [this](char16_t c) { return escaped(c) ? escapedLength(c) : 1; });
    char *out = grow(size);
    *out++ = '"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            if (escaped(c))
                out = writeEscape(out, c);
            else
                *out++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | (c >> 6));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (isSurrogatePairAt(text, i)) {
            // Steps over the low half as it reads it. U+1F600, stored as D83D DE00, comes out as
            // F0 9F 98 80.
            const char32_t u = QChar::surrogateToUcs4(c, text[++i].unicode());
            *out++ = static_cast<char>(0xF0 | (u >> 18));
            *out++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            *out++ = '?';
        } else {
            *out++ = static_cast<char>(0xE0 | (c >> 12));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *out = '"';
}

void JsonWriter::number(double value)
{
    // Checked before beforeValue(), so a refused number leaves the output and the frames as they
    // were.
    if (!std::isfinite(value))
        throw EncodingFailure(QString::fromStdString(m_currentKey));
    beforeValue();
    if (value == 0 && std::signbit(value)) {
        // "-0" would read back as the integer 0; keep the sign.
        put("-0.0");
        return;
    }
    char buffer[32];
    // Gives the shortest digits that read back to the same double, so 5.0 is written as 5. For
    // 2^64 that is 20 plain digits, which the step below turns into 1.8446744073709552e+19.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // Plain digits read as an integer, and no 64-bit integer holds a whole
    // number from 2^64 up or below -2^63: a strict reader refuses such
    // digits (the shortest form has them up to about 1e22). The exponent
    // form reads back to the same double.
    if ((value >= 0x1p64 || value < -0x1p63) && std::find(buffer, result.ptr, 'e') == result.ptr)
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    put(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

void JsonWriter::integer(qint64 value)
{
    beforeValue();
    // The longest value, the smallest qint64, takes 20 characters with its sign.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    put(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

void JsonWriter::boolean(bool value)
{
    beforeValue();
    put(value ? "true" : "false");
}

void JsonWriter::null()
{
    beforeValue();
    put("null");
}

void JsonWriter::uuid(const QUuid &id)
{
    // The upper-case 8-4-4-4-12 form, without a temporary text.
    static constexpr char hex[] = "0123456789ABCDEF";
    // Shifting the fields puts their high bytes first whatever the byte order of the machine.
    const unsigned char bytes[16] = {
        static_cast<unsigned char>(id.data1 >> 24), static_cast<unsigned char>(id.data1 >> 16),
        static_cast<unsigned char>(id.data1 >> 8), static_cast<unsigned char>(id.data1),
        static_cast<unsigned char>(id.data2 >> 8), static_cast<unsigned char>(id.data2),
        static_cast<unsigned char>(id.data3 >> 8), static_cast<unsigned char>(id.data3),
        id.data4[0], id.data4[1], id.data4[2], id.data4[3], id.data4[4], id.data4[5], id.data4[6], id.data4[7],
    };
    char text[36];
    std::size_t at = 0;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, so 32 digits and 4 hyphens fill the 36
        // characters exactly.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[at++] = '-';
        text[at++] = hex[bytes[i] >> 4];
        text[at++] = hex[bytes[i] & 0xF];
    }
    string(std::string_view(text, sizeof text));
}

void JsonWriter::writeMap(const QMap<QString, QString> &map)
{
    // QMap orders by UTF-16 code units; keys are written by code point.
    std::vector<std::pair<QByteArray, const QString *>> entries;
    entries.reserve(static_cast<std::size_t>(map.size()));
    // The entries point at the values inside `map`, which stays unchanged until they are written.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.emplace_back(it.key().toUtf8(), &it.value());
    // The orders differ above U+FFFF: U+1F600 starts with the unit D83D and so sorts before U+FF5E
    // in the map, but its UTF-8 starts with F0, after EF. The sort is stable so that keys encoded
    // alike keep the map's order, which decides the later one below.
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // Two keys that differ only in a lone surrogate half encode alike; the
    // later one stands for both rather than the object being unwritable.
    for (std::size_t i = entries.size(); i-- > 1;) {
        // Going from the end and erasing the earlier of two equal neighbours leaves the last of a
        // longer run as well: of three, the second goes first, then the first.
        if (entries[i - 1].first == entries[i].first)
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i - 1));
    }
    beginObject();
    for (const auto &[k, v] : entries) {
        key(std::string_view(k.constData(), static_cast<std::size_t>(k.size())));
        string(*v);
    }
    endObject();
}

} // namespace kolvi
