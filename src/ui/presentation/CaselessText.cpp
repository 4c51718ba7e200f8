#include "presentation/CaselessText.h"

#include <QChar>

#include <array>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <bit>
#include <cstring>
#include <utility>

#include <string.h>

namespace kolvi::searchtext {

namespace {

constexpr std::array<char, 128> asciiLower = [] {
    std::array<char, 128> table{};
    for (int c = 0; c < 128; ++c)
        table[std::size_t(c)] = char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return table;
}();

// The characters for which folding one character at a time differs from
// QString::toLower(), or whose lower case is plain ASCII though they are
// not: İ (its lower case is i and a combining dot) and the Kelvin sign
// (whose lower case is k). A text that holds one is folded whole.
constexpr bool foldsApart(char32_t c)
{
    return c == 0x0130 || c == 0x212A;
}

// One character of valid UTF-8 at `text[i]`: the character and its length.
std::pair<char32_t, int> decode(const uchar *text, std::size_t i)
{
    const uchar lead = text[i];
    if (lead < 0x80)
        return {lead, 1};
    if (lead < 0xE0)
        return {char32_t(lead & 0x1F) << 6 | (text[i + 1] & 0x3F), 2};
    if (lead < 0xF0)
        return {char32_t(lead & 0x0F) << 12 | char32_t(text[i + 1] & 0x3F) << 6 | (text[i + 2] & 0x3F), 3};
    return {char32_t(lead & 0x07) << 18 | char32_t(text[i + 1] & 0x3F) << 12 | char32_t(text[i + 2] & 0x3F) << 6
                | (text[i + 3] & 0x3F),
            4};
}

int encode(char32_t c, char *out)
{
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (c >> 18));
    out[1] = char(0x80 | ((c >> 12) & 0x3F));
    out[2] = char(0x80 | ((c >> 6) & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

// Whether the lower case of valid UTF-8 `text` holds `needle` (folded, and
// holding no line feed), reading `text` as it is: only for a text without
// a character that folds apart.
bool matchesAt(const uchar *text, std::size_t size, std::size_t at, std::string_view needle)
{
    std::size_t j = 0;
    char folded[4];
    while (j < needle.size()) {
        if (at >= size)
            return false;
        const uchar b = text[at];
        if (b < 0x80) {
            if (asciiLower[b] != needle[j])
                return false;
            ++at;
            ++j;
            continue;
        }
        const auto [c, length] = decode(text, at);
        const int n = encode(QChar::toLower(c), folded);
        if (needle.size() - j < std::size_t(n) || std::memcmp(folded, needle.data() + j, std::size_t(n)) != 0)
            return false;
        at += std::size_t(length);
        j += std::size_t(n);
    }
    return true;
}

// The first position from `from` on where `text` holds the ASCII letter
// `lower` in either case, or `size`.
std::size_t findLetter(const uchar *text, std::size_t size, std::size_t from, uchar lower)
{
    // For a letter, byte | 0x20 equals its lower case exactly when the byte
    // is the letter in either case.
    std::size_t i = from;
#ifdef __SSE2__
    const __m128i wanted = _mm_set1_epi8(char(lower));
    const __m128i caseBit = _mm_set1_epi8(0x20);
    for (; i + 16 <= size; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(bytes, caseBit), wanted));
        if (hits)
            return i + std::size_t(std::countr_zero(unsigned(hits)));
    }
#endif
    for (; i < size; ++i) {
        if ((text[i] | 0x20) == lower)
            return i;
    }
    return size;
}

} // namespace

bool foldUtf8(std::string_view text, std::string &out)
{
    const auto *bytes = reinterpret_cast<const uchar *>(text.data());
    const std::size_t size = text.size();
    const std::size_t start = out.size();
    out.resize(start + size + size / 2 + 8);
    char *to = out.data() + start;
    char *limit = out.data() + out.size() - 4;
    for (std::size_t i = 0; i < size;) {
        if (to >= limit) {
            const std::size_t written = std::size_t(to - out.data());
            out.resize(out.size() + (size - i) * 2 + 8);
            to = out.data() + written;
            limit = out.data() + out.size() - 4;
        }
        const uchar b = bytes[i];
        if (b < 0x80) {
            *to++ = asciiLower[b];
            ++i;
            continue;
        }
        const auto [c, length] = decode(bytes, i);
        if (foldsApart(c))
            return false;
        to += encode(QChar::toLower(c), to);
        i += std::size_t(length);
    }
    out.resize(std::size_t(to - out.data()));
    return true;
}

bool containsCaseless(std::string_view stored, std::string_view needle)
{
    const auto *text = reinterpret_cast<const uchar *>(stored.data());
    const std::size_t size = stored.size();
    const auto first = uchar(needle.front());
    if (first >= 0x80) {
        // Only a character outside ASCII folds to one outside ASCII.
        for (std::size_t i = 0; i < size; ++i) {
            if (text[i] >= 0xC0 && matchesAt(text, size, i, needle))
                return true;
        }
        return false;
    }
    if (first >= 'a' && first <= 'z') {
        for (std::size_t at = findLetter(text, size, 0, first); at < size; at = findLetter(text, size, at + 1, first)) {
            if (matchesAt(text, size, at, needle))
                return true;
        }
        return false;
    }
    // Any other ASCII byte is its own lower case, and no other folds to it.
    for (const void *found = std::memchr(text, first, size); found;) {
        const std::size_t at = std::size_t(static_cast<const uchar *>(found) - text);
        if (matchesAt(text, size, at, needle))
            return true;
        found = at + 1 < size ? std::memchr(text + at + 1, first, size - at - 1) : nullptr;
    }
    return false;
}

bool containsBytes(const char *haystack, std::size_t size, std::string_view needle)
{
    return ::memmem(haystack, size, needle.data(), needle.size()) != nullptr;
}

} // namespace kolvi::searchtext
