/*
 * Turns a folded query into the hashes SearchIndex tests against a meeting's bit set, where one
 * missing hash rules the meeting out without reading its text.
 */
#include "presentation/SearchGrams.h"

namespace kolvi::searchtext {

std::vector<quint32> queryGrams(const QByteArray &needle)
{
    const auto *bytes = reinterpret_cast<const uchar *>(needle.constData());
    const int length = int(needle.size());
    std::vector<quint32> grams;
    if (length < 3) {
        grams.push_back(gramHash(bytes, length));
        return grams;
    }
    for (int i = 0; i + 3 <= length; ++i)
        grams.push_back(gramHash(bytes + i, 3));

    const char *begin = needle.constData();
    const char *end = begin + length;
    std::vector<Word> list;
    forEachWord(begin, end, [&list](Word word) { list.push_back(word); });
    // Inner words only: a match may continue the first or last word beyond the query.
    for (std::size_t i = 1; i + 1 < list.size(); ++i) {
        const Word &before = list[i - 1];
        const Word &after = list[i + 1];
        // In "to be or", "to" may be the end of "into", whose last three bytes are "nto", so "be"
        // gets no word hash.
        const bool beforeWhole = i - 1 > 0 || before.begin > begin;
        const bool afterWhole = i + 1 < list.size() - 1 || after.end < end;
        if ((beforeWhole || before.end - before.begin >= 3) && (afterWhole || after.end - after.begin >= 3))
            grams.push_back(wordHash(before, list[i], after));
    }
    // Sorted so that unique() sees repeats side by side.
    std::sort(grams.begin(), grams.end());
    grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
    return grams;
}

} // namespace kolvi::searchtext
