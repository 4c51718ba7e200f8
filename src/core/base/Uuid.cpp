#include "base/Uuid.h"

#include <array>

namespace kolvi {
namespace {

// Digit values of the 256 byte values; -1 for anything but 0-9, a-f, A-F.
constexpr auto hexDigits = [] {
    std::array<signed char, 256> table{};
    table.fill(-1);
    for (int c = '0'; c <= '9'; ++c)
        table[static_cast<std::size_t>(c)] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'a' + 10);
        table[static_cast<std::size_t>(c - 'a' + 'A')] = static_cast<signed char>(c - 'a' + 10);
    }
    return table;
}();

// Where each of the 16 bytes starts in the 8-4-4-4-12 text.
constexpr std::array<std::size_t, 16> byteOffsets{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};

} // namespace

QString uuidText(const QUuid &id)
{
    return QString::fromLatin1(id.toByteArray(QUuid::WithoutBraces).toUpper());
}

std::optional<QUuid> parseUuid(std::string_view text)
{
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    char bytes[16];
    int invalid = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const int high = hexDigits[static_cast<unsigned char>(text[byteOffsets[i]])];
        const int low = hexDigits[static_cast<unsigned char>(text[byteOffsets[i] + 1])];
        invalid |= high | low; // negative when either is not a digit
        bytes[i] = static_cast<char>(high << 4 | low);
    }
    if (invalid < 0)
        return std::nullopt;
    return QUuid::fromRfc4122(QByteArrayView(bytes, sizeof bytes));
}

std::optional<QUuid> parseUuid(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QByteArray latin = text.toLatin1();
    return parseUuid(std::string_view(latin.constData(), static_cast<std::size_t>(latin.size())));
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
