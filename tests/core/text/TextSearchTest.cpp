/*
 * Checks where a text may be cut between characters as a reader sees them, and that a search finds
 * only matches that begin and end at such places. Both count positions in the UTF-16 units of the
 * original QString, so the ranges found can be applied to it directly.
 */
#include "text/CharacterBoundaries.h"
#include "text/TextSearch.h"

#include <gtest/gtest.h>

using namespace kolvi;

namespace {

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(CharacterBoundaries, KeepLettersMarksEmojiAndFlagsWhole)
{
    // Each list starts with 0 and ends with the length. The family emoji has three people of two
    // units and two joiners, so its end is 8 and the "!" ends at 9. Flags pair up from the left:
    // of five indicators the last stays alone, from 8 to 10.
    const std::pair<const char *, std::vector<qsizetype>> cases[] = {
        {"", {0}},
        {"ab", {0, 1, 2}},
        {"a\r\nb", {0, 1, 3, 4}},
        {"e\u0301x", {0, 2, 3}},
        {"\U0001F469\u200D\U0001F469\u200D\U0001F467!", {0, 8, 9}},
        {"\U0001F44D\U0001F3FD", {0, 4}},
        {"\U0001F1EB\U0001F1EE\U0001F1F8\U0001F1EA\U0001F1EB", {0, 4, 8, 10}},
        // Flags right after an emoji (Qt 6.4 splits these on its own).
        {"\U0001F600\U0001F1EB\U0001F1EE\U0001F1F8\U0001F1EA", {0, 2, 6, 10}},
        {"\U0001F469\u200D\U0001F469\u200D\U0001F467\U0001F1EB\U0001F1EE", {0, 8, 12}},
        {"\U0001F600\U0001F1EB\U0001F1EE\U0001F1F8\U0001F1EA\u0301x", {0, 2, 6, 11, 12}},
        {"\U0001F600\U0001F1EB\u0301x", {0, 2, 5, 6}},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(characterBoundaries(u8(text)), expected) << text;
    // Accented letters in one code point, curly quotes, dashes and line ends still count as plain;
    // combining marks, emoji, joiners, Chinese characters and the space U+2000 do not.
    EXPECT_TRUE(isPlainText(u8("Plain, caf\u00E9 \u2019quoted\u2019 \u2014 text\r\n")));
    for (const char *text : {"e\u0301", "\U0001F600", "a\u200Db", "\u4E2D", "\u2000"})
        EXPECT_FALSE(isPlainText(u8(text))) << text;
}

TEST(SearchableText, FindsEquivalentTextAtCharacterBoundaries)
{
    struct Case {
        const char *text;
        const char *needle;
        std::optional<TextRange> found;
    };
    // Case matters and an empty needle finds nothing. "Jose" is found at 10, not at 0, because
    // there the "e" carries an accent and a match would cut the character in two.
    const Case cases[] = {
        {"we ship on Friday", "ship", TextRange{3, 7}},
        {"we ship on Friday", "Ship", std::nullopt},
        {"we ship", "", std::nullopt},
        {"", "a", std::nullopt},
        // Positions are the original text's, also where it is decomposed.
        {"Jose\u0301 and Jose\u0301", "Jos\u00E9 and", TextRange{0, 9}},
        {"x cafe\u0301 y", "caf\u00E9 y", TextRange{2, 9}},
        {"x caf\u00E9 y", "cafe\u0301", TextRange{2, 6}},
        {"Jose\u0301 and Jose", "Jose", TextRange{10, 14}},
        {"a\r\nb", "a\r", std::nullopt},
        {"a\r\nb", "\nb", std::nullopt},
        {"a\r\nb", "a\r\n", TextRange{0, 3}},
        {"\U0001F469\u200D\U0001F469\u200D\U0001F467 \U0001F469", "\U0001F469", TextRange{9, 11}},
        {"\U0001F600\U0001F1EB\U0001F1EE\U0001F1F8\U0001F1EA", "\U0001F1EE\U0001F1F8", std::nullopt},
        {"\U0001F600\U0001F1EB\U0001F1EE\U0001F1F8\U0001F1EA", "\U0001F1F8\U0001F1EA", TextRange{6, 10}},
    };
    // The needle goes through the same type as the text, which is how composed and decomposed
    // spellings come to match.
    for (const Case &c : cases)
        EXPECT_EQ(SearchableText(u8(c.text)).find(SearchableText(u8(c.needle))), c.found)
            << c.text << " / " << c.needle;
}
