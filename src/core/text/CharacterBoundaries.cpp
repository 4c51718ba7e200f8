#include "text/CharacterBoundaries.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace kolvi {
namespace {

// Below U+0300 (the first combining mark), and in the general punctuation
// block but for the two joiners (which attach to their neighbours) and the
// two quads (which compose to other spaces), every character stands alone and
// is its own composed form.
bool isPlainUnit(char16_t c)
{
    return c < 0x0300 || (c >= 0x2002 && c <= 0x206F && c != 0x200C && c != 0x200D);
}

// A regional indicator (U+1F1E6 to U+1F1FF) starts at `i`: two of them make a
// flag.
bool isRegionalIndicatorAt(QStringView text, qsizetype i)
{
    return i + 1 < text.size() && text[i].unicode() == 0xD83C && text[i + 1].unicode() >= 0xDDE6
        && text[i + 1].unicode() <= 0xDDFF;
}

// Qt's segmentation (6.4) pairs regional indicators wrongly when they follow
// an emoji: it splits the first flag and joins the halves of the next two.
// Within each run of indicators the characters are made again here: one
// flag per two indicators counted from the start of the run, a lone
// indicator last when the count is odd.
void pairRegionalIndicators(QStringView text, std::vector<qsizetype> &boundaries)
{
    std::vector<qsizetype> fixed;
    std::size_t next = 0; // first boundary not yet looked at
    for (qsizetype i = 0; i < text.size();) {
        if (!isRegionalIndicatorAt(text, i)) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (isRegionalIndicatorAt(text, end))
            end += 2;
        if (end - i > 2) {
            if (fixed.empty())
                fixed.reserve(boundaries.size());
            while (next < boundaries.size() && boundaries[next] <= i)
                fixed.push_back(boundaries[next++]);
            while (next < boundaries.size() && boundaries[next] < end)
                ++next;
            for (qsizetype flag = i + 4; flag < end; flag += 4)
                fixed.push_back(flag);
        }
        i = end;
    }
    if (fixed.empty())
        return;
    fixed.insert(fixed.end(), boundaries.begin() + static_cast<std::ptrdiff_t>(next), boundaries.end());
    boundaries = std::move(fixed);
}

} // namespace

bool isPlainText(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return isPlainUnit(c.unicode()); });
}

std::vector<qsizetype> characterBoundaries(QStringView text)
{
    std::vector<qsizetype> boundaries{0};
    if (text.isEmpty())
        return boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    for (qsizetype p = finder.toNextBoundary(); p != -1; p = finder.toNextBoundary())
        boundaries.push_back(p);
    if (boundaries.back() != text.size())
        boundaries.push_back(text.size());
    pairRegionalIndicators(text, boundaries);
    return boundaries;
}

} // namespace kolvi
