/*
 * Builds JSON text in one growing byte buffer and refuses calls that would make it malformed. A
 * stack of frames, one per open object or array, tracks the entries written, the last key and
 * whether a key still waits for its value. Values pass through beforeValue(), which places
 * separators in arrays, while writeKey() places them in objects. Misuse throws std::logic_error, a
 * non-finite number EncodingFailure. take() comes last, once everything opened has been closed.
 */
#include "JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

namespace kolvi {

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
    if (!m_frames.empty())
        throw std::logic_error("JsonWriter: unfinished object or array");
    // A writer that was given nothing yields empty bytes, not a lone newline.
    if (m_style == Style::Pretty && !m_out.isEmpty())
        m_out.append('\n');
    return std::move(m_out);
}

void JsonWriter::newline(std::size_t depth)
{
    m_out.append('\n');
    m_out.append(static_cast<qsizetype>(depth * 2), ' ');
}

// Checks that a value may stand here and writes what must precede it. Inside an object the comma
// and line break came with the key, so only the pending flag is cleared. In an array the first
// element gets no comma and later ones do.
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
    if (frame.count++ > 0)
        m_out.append(',');
    // The open array is already on the stack, so elements of a top-level array are indented by two
    // spaces.
    if (m_style == Style::Pretty)
        newline(m_frames.size());
}

void JsonWriter::beginObject()
{
    beforeValue();
    m_out.append('{');
    m_frames.push_back(Frame{true, 0, {}, false});
}

void JsonWriter::beginArray()
{
    beforeValue();
    m_out.append('[');
    m_frames.push_back(Frame{false, 0, {}, false});
}

void JsonWriter::endObject()
{
    if (m_frames.empty() || !m_frames.back().object || m_frames.back().keyPending)
        throw std::logic_error("JsonWriter: endObject without a matching beginObject");
    const bool empty = m_frames.back().count == 0;
    // Popped before the line break, so the closing brace sits one level shallower than the
    // members; an empty object stays {} on one line.
    m_frames.pop_back();
    if (m_style == Style::Pretty && !empty)
        newline(m_frames.size());
    m_out.append('}');
}

void JsonWriter::endArray()
{
    if (m_frames.empty() || m_frames.back().object)
        throw std::logic_error("JsonWriter: endArray without a matching beginArray");
    const bool empty = m_frames.back().count == 0;
    m_frames.pop_back();
    if (m_style == Style::Pretty && !empty)
        newline(m_frames.size());
    m_out.append(']');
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
    // Keys must rise strictly by byte value, so a duplicate is refused as well: after "b", both
    // "a" and "b" throw.
    if (frame.count > 0 && !(std::string_view(frame.lastKey) < utf8Key))
        throw std::logic_error("JsonWriter: keys out of order: \"" + frame.lastKey + "\" then \""
                               + std::string(utf8Key) + "\"");
    if (frame.count++ > 0)
        m_out.append(',');
    if (m_style == Style::Pretty)
        newline(m_frames.size());
    frame.lastKey.assign(utf8Key);
    frame.keyPending = true;
    // Kept outside the frames so that number() can name the last key written, even from an array
    // beneath it.
    m_currentKey.assign(utf8Key);
    writeQuoted(utf8Key);
    m_out.append(m_style == Style::Pretty ? QByteArrayView(": ") : QByteArrayView(":"));
}

void JsonWriter::string(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    string(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

void JsonWriter::string(std::string_view utf8)
{
    beforeValue();
    writeQuoted(utf8);
}

// Copies plain stretches whole and breaks them only at a byte that needs escaping. For a, line
// feed, b, the loop flushes a at index 1, moves runStart to 2 and writes the escape; the append
// after the loop adds b.
void JsonWriter::writeQuoted(std::string_view utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    m_out.reserve(m_out.size() + static_cast<qsizetype>(utf8.size()) + 2);
    m_out.append('"');
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // Unsigned, so the bytes of multi-byte UTF-8 characters (0x80 and up) count as plain and
        // are copied unchanged.
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        m_out.append(utf8.data() + runStart, static_cast<qsizetype>(i - runStart));
        runStart = i + 1;
        switch (c) {
        case '"': m_out.append("\\\""); break;
        case '\\': m_out.append("\\\\"); break;
        case '\n': m_out.append("\\n"); break;
        case '\r': m_out.append("\\r"); break;
        case '\t': m_out.append("\\t"); break;
        case '\b': m_out.append("\\b"); break;
        case '\f': m_out.append("\\f"); break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            m_out.append(escape, sizeof escape);
        }
        }
    }
    m_out.append(utf8.data() + runStart, static_cast<qsizetype>(utf8.size() - runStart));
    m_out.append('"');
}

void JsonWriter::number(double value)
{
    // Tested before beforeValue(), so a refused number adds no separator and leaves a pending key
    // pending.
    if (!std::isfinite(value))
        throw EncodingFailure(QString::fromStdString(m_currentKey));
    beforeValue();
    if (value == 0 && std::signbit(value)) {
        // "-0" would read back as the integer 0; keep the sign.
        m_out.append("-0.0");
        return;
    }
    char buffer[32];
    // Gives the shortest digits that read back as the same double, whatever the locale. No
    // terminator is written, so the length comes from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr - buffer);
}

void JsonWriter::integer(qint64 value)
{
    beforeValue();
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, result.ptr - buffer);
}

void JsonWriter::boolean(bool value)
{
    beforeValue();
    m_out.append(value ? "true" : "false");
}

void JsonWriter::uuid(const QUuid &id)
{
    const QByteArray text = id.toByteArray(QUuid::WithoutBraces).toUpper();
    string(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

void JsonWriter::writeMap(const QMap<QString, QString> &map)
{
    // QMap orders by UTF-16 code units; keys are written by code point.
    std::vector<std::pair<QByteArray, const QString *>> entries;
    entries.reserve(static_cast<std::size_t>(map.size()));
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        entries.emplace_back(it.key().toUtf8(), &it.value());
    // writeKey() demands byte order. U+1F600 begins with the surrogate D83D and so precedes U+FF5E
    // in the map, but its UTF-8 lead byte F0 follows EF; unsorted, the second key would throw.
    std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    beginObject();
    for (const auto &[k, v] : entries) {
        key(std::string_view(k.constData(), static_cast<std::size_t>(k.size())));
        string(*v);
    }
    endObject();
}

} // namespace kolvi
