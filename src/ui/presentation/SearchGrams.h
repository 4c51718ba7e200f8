#pragma once

// The items of a text that the search index keeps in a bit set per meeting:
// sequences of one to three bytes, and whole words with a little of their
// neighbours; and the items a query's matches must hold. Texts and queries
// are folded UTF-8.

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <vector>

namespace kolvi::searchtext {

// A sequence of one to three bytes as a 32-bit hash whose high bits are
// well mixed; an entry of 2^k bits uses the top k.
inline quint32 gramHash(const uchar *bytes, int length)
{
    quint32 value = quint32(length) << 24 | bytes[0];
    if (length > 1)
        value |= quint32(bytes[1]) << 8;
    if (length > 2)
        value |= quint32(bytes[2]) << 16;
    return value * 0x9E3779B1u;
}

// Words are the runs of bytes between white space (ASCII space, tab, line
// feed, carriage return, vertical tab, form feed), in the text and in the
// query alike.
inline bool isSpace(char byte)
{
    return byte == ' ' || byte == '\n' || byte == '\t' || byte == '\r' || byte == '\v' || byte == '\f';
}

struct Word {
    const char *begin = nullptr;
    const char *end = nullptr;
};

// Calls visit(word) for each word, in order.
template <class Visit>
void forEachWord(const char *begin, const char *end, Visit &&visit)
{
    const char *p = begin;
    while (p < end) {
        while (p < end && isSpace(*p))
            ++p;
        const char *start = p;
        while (p < end && !isSpace(*p))
            ++p;
        if (start < p)
            visit(Word{start, p});
    }
}

// A whole word with the last three bytes of the word before it and the
// first three of the word after it (fewer when a word is shorter). Common
// words in a row that few meetings hold in that order then rule out the
// others, though each of their byte sequences is everywhere.
inline quint32 wordHash(const Word &before, const Word &word, const Word &after)
{
    quint32 hash = 0x811C9DC5u;
    const auto add = [&hash](const char *from, const char *to) {
        for (const char *p = from; p < to; ++p)
            hash = (hash ^ uchar(*p)) * 0x01000193u;
        hash = (hash ^ 0x100u) * 0x01000193u; // a separator no byte equals
    };
    add(std::max(before.begin, before.end - 3), before.end);
    add(word.begin, word.end);
    add(after.begin, std::min(after.end, after.begin + 3));
    // Mix so that the high bits depend on every byte.
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    hash *= 0xC2B2AE35u;
    return hash ^ (hash >> 16);
}

// What a query's matches must hold: its three-byte sequences (or the query
// itself when it is shorter), and each whole word of the query between two
// others whose outer three bytes the match is sure to show: a first word
// that may be the end of a longer one needs three bytes of its own, as does
// a last word that may be the beginning of one.
std::vector<quint32> queryGrams(const QByteArray &needle);

} // namespace kolvi::searchtext
