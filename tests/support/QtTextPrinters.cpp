/*
 * Prints Qt strings and byte arrays in GoogleTest's messages as quoted text, with invisible
 * characters as escapes, so that values that look alike can be told apart. GoogleTest finds the
 * PrintTo() overloads by the namespace of their argument, which is why they stand in Qt's. Strings
 * go through quoted() and byte arrays through decodeUtf8(), and both pass each character to
 * appendCharacter(), which chooses how it is shown.
 */
#include "QtTextPrinters.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

namespace {

// Characters that show nothing, or not what they are.
bool unseen(char32_t code)
{
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    // A lone surrogate has no valid UTF-8 form, so it must be escaped and not reach appendUtf8().
    case QChar::Other_Surrogate:
        return true;
    default:
        return false;
    }
}

void appendEscaped(std::string &shown, char32_t code)
{
    // The longest escape is ten characters and the closing zero, as in \U000E0001.
    char escape[12];
    if (code <= 0xFFFF)
        std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code));
    else
        std::snprintf(escape, sizeof escape, "\\U%08X", static_cast<unsigned>(code));
    shown += escape;
}

// The lead byte tells the length and each later byte carries six bits: U+00E9 becomes C3 A9.
void appendUtf8(std::string &shown, char32_t code)
{
    if (code < 0x80) {
        shown += static_cast<char>(code);
    } else if (code < 0x800) {
        shown += static_cast<char>(0xC0 | (code >> 6));
        shown += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        shown += static_cast<char>(0xE0 | (code >> 12));
        shown += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        shown += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        shown += static_cast<char>(0xF0 | (code >> 18));
        shown += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        shown += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        shown += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// One character as it is shown between the quotes.
void appendCharacter(std::string &shown, char32_t code)
{
    switch (code) {
    case U'"':
        shown += "\\\"";
        return;
    case U'\\':
        shown += "\\\\";
        return;
    case U'\n':
        shown += "\\n";
        return;
    case U'\r':
        shown += "\\r";
        return;
    case U'\t':
        shown += "\\t";
        return;
    default:
        break;
    }
    if (unseen(code))
        appendEscaped(shown, code);
    else
        appendUtf8(shown, code);
}

std::string quoted(QStringView text)
{
    std::string shown = "\"";
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        // A pair is one character and uses up two units: D83D DE00 is shown as U+1F600.
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            appendCharacter(shown, QChar::surrogateToUcs4(unit, text[i + 1]));
            ++i;
        } else {
            // An unpaired surrogate is shown as the unit it is.
            appendCharacter(shown, unit.unicode());
        }
    }
    return shown + '"';
}

// `length` counts the bytes used, from 1 to 4, so a reader that adds it always moves on.
struct Decoded {
    char32_t code;
    qsizetype length;
};

// The character whose UTF-8 sequence starts at `at`; none when the bytes
// there are no whole, shortest, valid sequence.
std::optional<Decoded> decodeUtf8(const QByteArray &bytes, qsizetype at)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80)
        return Decoded{lead, 1};
    // The sequence's length, the bits its lead byte holds, and the least
    // character that needs that many bytes.
    const qsizetype length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    // The byte is a continuation byte or above F7, and neither can start a sequence.
    if (length == 0)
        return std::nullopt;
    // Leaves the lead byte's own bits: the mask is 1F for two bytes, 0F for three and 07 for four.
    char32_t code = lead & (0x7F >> length);
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (at + length > bytes.size())
        return std::nullopt;
    for (qsizetype k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[at + k]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        code = (code << 6) | (next & 0x3F);
    }
    // Refuses characters written longer than needed, such as C0 AF, which gives 2F and is below
    // 80, as well as surrogates and values beyond Unicode.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return Decoded{code, length};
}

} // namespace

QT_BEGIN_NAMESPACE

void PrintTo(const QString &text, std::ostream *out)
{
    *out << quoted(text);
}

void PrintTo(QStringView text, std::ostream *out)
{
    *out << quoted(text);
}

// Converted to a QString first, as quoted() works on UTF-16.
void PrintTo(QLatin1String text, std::ostream *out)
{
    *out << quoted(QString(text));
}

void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    std::string shown = "\"";
    for (qsizetype i = 0; i < bytes.size();) {
        // A byte that starts no valid sequence is shown alone and decoding resumes at the next
        // one: 41 FF 42 prints as A\xFFB.
        if (const std::optional<Decoded> decoded = decodeUtf8(bytes, i)) {
            appendCharacter(shown, decoded->code);
            i += decoded->length;
        } else {
            char escape[8];
            // Without the inner cast a negative char would print as eight hex digits.
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
            shown += escape;
            ++i;
        }
    }
    *out << shown << '"';
}

QT_END_NAMESPACE
