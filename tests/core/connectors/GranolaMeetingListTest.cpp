/*
 * Checks the parser that extracts meeting summaries from loosely structured text containing
 * meeting elements. Its result is all or nothing: a list in the order of the text, or no value as
 * soon as one meeting element is malformed or contradicts another. meeting() writes the input and
 * summary() the expected entry, and a table runs the pairs through GranolaMeetingList::parse. Two
 * further tests cover the size limit and the running time on hostile-looking nesting.
 */
#include "connectors/GranolaMeetingList.h"

#include <gtest/gtest.h>

using namespace kolvi;

namespace {

// Written in lower case because that is the form the parser returns; the upper-case spelling of
// this id in the table is expected to come back as this one.
const char *const idA = "3f2b8c1e-0d4a-4e6b-9a7c-1b2c3d4e5f60";
const char *const idB = "a1b2c3d4-e5f6-4789-8abc-def012345678";
const char *const idC = "00000000-1111-4222-8333-444455556666";

// Nothing is escaped, so a title reaches the parser exactly as given. That lets cases pass
// entities or raw markup. The four values are substituted in a single arg() call, so a percent
// sign within one is not taken for another placeholder.
QString meeting(const char *id, const char *title, const char *date = "Mar 5, 2026", const char *body = "notes")
{
    return QStringLiteral("<meeting id=\"%1\" title=\"%2\" date=\"%3\">%4</meeting>")
        .arg(QString::fromUtf8(id), QString::fromUtf8(title), QString::fromUtf8(date), QString::fromUtf8(body));
}

GranolaMeetingSummary summary(const char *id, const char *title, const char *date = "Mar 5, 2026")
{
    return {QString::fromUtf8(id), QString::fromUtf8(title), QString::fromUtf8(date)};
}

} // namespace

// A meeting repeated with the same id counts once if it agrees after trimming and ignoring the
// case of the id; a different title for that id rejects the whole text. Blank titles or dates
// reject it too. Entities are decoded into plain text, so an escaped tag in a title is not treated
// as an element.
TEST(GranolaMeetingList, ReadsEveryMeetingOrNothing)
{
    using List = QList<GranolaMeetingSummary>;
    // An opening meeting tag that never becomes a complete element spoils the good one beside it,
    // whether it is bare, self-closing or unclosed. The name must end there, though: the plural
    // tag and the name followed by an accented letter are other tags and are ignored. A tab or a
    // non-breaking space is accepted as the separator after the name.
    const struct {
        const char *name;
        QString text;
        // No value means the text was refused. An empty list is never expected: text without a
        // meeting element is refused as well.
        std::optional<List> expected;
    } cases[] = {
        {"empty", QString(), std::nullopt},
        {"no element", QStringLiteral("No meetings in the last 30 days."), std::nullopt},
        {"three in order",
         QStringLiteral("Meetings:\n") + meeting(idB, "Budget") + u'\n' + meeting(idA, "Launch") + meeting(idC, "1:1"),
         List{summary(idB, "Budget"), summary(idA, "Launch"), summary(idC, "1:1")}},
        {"upper-case id and a case-only repeat",
         meeting("3F2B8C1E-0D4A-4E6B-9A7C-1B2C3D4E5F60", "Launch") + meeting(idA, "Launch "),
         List{summary(idA, "Launch")}},
        {"conflicting repeat", meeting(idA, "Launch") + meeting(idA, "Budget"), std::nullopt},
        {"blank title", meeting(idA, "  \t "), std::nullopt},
        {"blank date", meeting(idA, "Launch", " "), std::nullopt},
        {"trimmed title", meeting(idA, "\n  Launch review  "), List{summary(idA, "Launch review")}},
        {"entity and > inside quotes", meeting(idA, "R&amp;D -> plan"), List{summary(idA, "R&D -> plan")}},
        {"single quotes", QStringLiteral("<meeting id='%1' title='It''s' date='today'></meeting>").arg(QString::fromUtf8(idA)),
         std::nullopt},
        {"single-quoted values",
         QStringLiteral("<meeting title='Say \"hi\"' id='%1' date='today'>x</meeting>").arg(QString::fromUtf8(idA)),
         List{summary(idA, "Say \"hi\"", "today")}},
        {"unquoted value", QStringLiteral("<meeting id=%1 title=\"T\" date=\"d\"></meeting>").arg(QString::fromUtf8(idA)),
         std::nullopt},
        {"attribute twice",
         QStringLiteral("<meeting id=\"%1\" title=\"T\" title=\"U\" date=\"d\"></meeting>").arg(QString::fromUtf8(idA)),
         std::nullopt},
        {"undeclared entity", meeting(idA, "&nbsp;"), std::nullopt},
        {"short id", meeting("123", "Launch"), std::nullopt},
        {"braced id", meeting("{3f2b8c1e-0d4a-4e6b-9a7c-1b2c3d4e5f60}", "Launch"), std::nullopt},
        {"missing date", QStringLiteral("<meeting id=\"%1\" title=\"T\"></meeting>").arg(QString::fromUtf8(idA)),
         std::nullopt},
        {"bare tag beside a good one", meeting(idA, "Launch") + QStringLiteral("<meeting>stray</meeting>"), std::nullopt},
        {"self-closing tag beside a good one",
         meeting(idA, "Launch") + QStringLiteral("<meeting id=\"%1\" title=\"T\" date=\"d\"/>").arg(QString::fromUtf8(idB)),
         std::nullopt},
        {"unclosed tag beside a good one",
         meeting(idA, "Launch") + QStringLiteral("<meeting id=\"%1\" title=\"T\" date=\"d\">").arg(QString::fromUtf8(idB)),
         std::nullopt},
        {"plural tag beside a good one", QStringLiteral("<meetings>") + meeting(idA, "Launch") + QStringLiteral("</meetings>"),
         List{summary(idA, "Launch")}},
        {"other attributes and a tab", QStringLiteral("<meeting\tid=\"%1\" owner=\"me\" title=\"T\" date=\"d\">x</meeting >")
                                           .arg(QString::fromUtf8(idA)),
         List{summary(idA, "T", "d")}},
        {"markup inside a title is not XML", meeting(idA, "a</meeting>b"), std::nullopt},
        {"markup in a title stays text", meeting(idA, "&lt;img src=x&gt;"), List{summary(idA, "<img src=x>")}},
        {"opening tag named in a title", meeting(idA, "&lt;meeting soon") + QStringLiteral(" <meeting"), std::nullopt},
        {"a non-breaking space separates", QStringLiteral("<meeting\u00A0id=\"%1\" title=\"T\" date=\"d\"></meeting>")
                                                .arg(QString::fromUtf8(idA)),
         List{summary(idA, "T", "d")}},
        {"a letter after the name is another tag", meeting(idA, "Launch") + QStringLiteral("<meeting\u00E9>"),
         List{summary(idA, "Launch")}},
        {"an element inside the attributes", QStringLiteral("<meeting id=\"%1\" <x/> title=\"T\" date=\"d\"></meeting>")
                                                 .arg(QString::fromUtf8(idA)),
         std::nullopt},
    };
    // The case name is printed on failure, since the loop gives gtest no separate test per row.
    for (const auto &c : cases)
        EXPECT_EQ(GranolaMeetingList::parse(c.text), c.expected) << c.name;
}

TEST(GranolaMeetingList, TheSizeLimitCountsUtf8Bytes)
{
    const QString element = meeting(idA, "Launch");
    // The element is plain ASCII, so its length in characters equals its length in bytes and the
    // spaces bring the total to exactly the requested size.
    const auto padded = [&element](qsizetype bytes) {
        return element + QString(bytes - element.size(), u' ');
    };
    // The limit is inclusive: exactly maxBytes is accepted, one byte more is refused.
    EXPECT_TRUE(GranolaMeetingList::parse(padded(GranolaMeetingList::maxBytes)));
    EXPECT_FALSE(GranolaMeetingList::parse(padded(GranolaMeetingList::maxBytes + 1)));
    // "é" is two bytes in UTF-8: half as many characters reach the limit.
    const QString wide = element + QString((GranolaMeetingList::maxBytes - element.size()) / 2 + 1, QChar(0xE9));
    // The +1 makes up for the division rounding down: with 11 bytes left, 11 / 2 + 1 = 6
    // characters take 12 bytes, one too many. A limit counted in characters would let this text
    // through.
    EXPECT_FALSE(GranolaMeetingList::parse(wide));
}

TEST(GranolaMeetingList, ManyUnclosedTagsAreReadInOnePass)
{
    // Each unclosed tag would make a backtracking search run to the end of
    // the text; this many of them finish quickly only when that is avoided.
    QString text = meeting(idA, "Launch");
    // Each round adds 17 characters, 3.4 million in all. Scanning to the end from each tag would
    // take hundreds of billions of steps.
    for (int i = 0; i < 200'000; ++i)
        text += QStringLiteral("<meeting id=\"x\" \"");
    // No time is measured; a slow search would show as a test that hardly ends. The good meeting
    // at the front does not rescue the text.
    EXPECT_FALSE(GranolaMeetingList::parse(text));
}
