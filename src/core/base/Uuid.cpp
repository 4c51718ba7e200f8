#include "base/Uuid.h"

#include <QtEndian>

#include <cstdint>

namespace kolvi {
namespace {

constexpr std::uint64_t everyByte(std::uint8_t value)
{
    return 0x0101010101010101ULL * value;
}

constexpr std::uint64_t topBits = everyByte(0x80);

// For eight bytes below 0x80: the top bit of each byte set where that byte is
// at least `low` (adding 0x80 - low can then carry into no other byte).
constexpr std::uint64_t atLeast(std::uint64_t bytes, std::uint8_t low)
{
    return (bytes + everyByte(static_cast<std::uint8_t>(0x80 - low))) & topBits;
}

// Eight hexadecimal digits, the first in the lowest byte, as the four bytes
// they write (the first byte lowest); false when any is not 0-9, a-f, A-F.
Q_ALWAYS_INLINE bool hexBytes(std::uint64_t digits, std::uint32_t &bytes)
{
    if (digits & topBits)
        return false;
    const std::uint64_t folded = digits | everyByte(0x20); // A-F to a-f; digits are not folded
    const std::uint64_t isDigit = atLeast(digits, '0') & ~atLeast(digits, '9' + 1);
    const std::uint64_t isLetter = atLeast(folded, 'a') & ~atLeast(folded, 'f' + 1);
    if ((isDigit | isLetter) != topBits)
        return false;
    // 0-9 and a-f/A-F end in their value, the letters less 9.
    const std::uint64_t nibbles = (digits & everyByte(0x0F)) + (isLetter >> 7) * 9;
    // Each even byte takes the odd one after it as its low half; then the
    // even bytes close up.
    std::uint64_t packed = ((nibbles << 4) | (nibbles >> 8)) & 0x00FF00FF00FF00FFULL;
    packed = (packed | (packed >> 8)) & 0x0000FFFF0000FFFFULL;
    packed = (packed | (packed >> 16)) & 0xFFFFFFFFULL;
    bytes = static_cast<std::uint32_t>(packed);
    return true;
}

Q_ALWAYS_INLINE std::uint64_t load8(const char *text)
{
    return qFromLittleEndian<std::uint64_t>(text);
}

Q_ALWAYS_INLINE std::uint64_t load4And4(const char *first, const char *second)
{
    return qFromLittleEndian<std::uint32_t>(first) | std::uint64_t(qFromLittleEndian<std::uint32_t>(second)) << 32;
}

} // namespace

QString uuidText(const QUuid &id)
{
    return QString::fromLatin1(id.toByteArray(QUuid::WithoutBraces).toUpper());
}

std::optional<QUuid> parseUuid(std::string_view text)
{
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    const char *t = text.data();
    std::uint32_t part[4]; // each in text order, the first byte lowest
    if (!hexBytes(load8(t), part[0]) || !hexBytes(load4And4(t + 9, t + 14), part[1])
        || !hexBytes(load4And4(t + 19, t + 24), part[2]) || !hexBytes(load8(t + 28), part[3]))
        return std::nullopt;
    // The first three fields are numbers written most significant byte
    // first; the last eight bytes are kept in text order.
    QUuid id;
    id.data1 = qbswap(part[0]);
    id.data2 = qbswap(static_cast<ushort>(part[1]));
    id.data3 = qbswap(static_cast<ushort>(part[1] >> 16));
    qToLittleEndian(part[2], id.data4);
    qToLittleEndian(part[3], id.data4 + 4);
    return id;
}

std::optional<QUuid> parseUuid(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    // What Latin-1 cannot write is no digit or hyphen either.
    char latin[36];
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text[i].unicode();
        latin[i] = c < 0x80 ? static_cast<char>(c) : '?';
    }
    return parseUuid(std::string_view(latin, sizeof latin));
}

bool isCanonicalUuidText(const QString &text)
{
    const auto id = parseUuid(text);
    return id && uuidText(*id) == text;
}

QUuid newUuid()
{
    return QUuid::createUuid();
}

} // namespace kolvi
