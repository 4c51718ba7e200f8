// The texts of a notes draft: points left out, quote lines with current
// speaker names, the moment a point plays from, owners and dates, and the
// personal notes after adding a copy.

#include "notes/NotesDraftText.h"

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::NotesDraftText;

namespace {

GeneratedNotes draft()
{
    GeneratedNotes notes;
    notes.sources = {NoteSource{QStringLiteral("S1"), QUuid::createUuid(), 12.5, 20, QStringLiteral("Speaker 1"), {}},
                     NoteSource{QStringLiteral("S2"), QUuid::createUuid(), 3725.9, 3730, QStringLiteral("Speaker 2"), {}},
                     // A second source with the same id is never used.
                     NoteSource{QStringLiteral("S1"), QUuid::createUuid(), 99, 100, QStringLiteral("Speaker 3"), {}}};
    return notes;
}

Meeting named()
{
    Meeting m(QStringLiteral("Design review"));
    m.speakerNames = QMap<QString, QString>{{QStringLiteral("Speaker 2"), QStringLiteral("Priya Raman")}};
    return m;
}

TEST(NotesDraftText, PointsLeftOut)
{
    GeneratedNotes notes;
    EXPECT_EQ(leftOut(notes), std::nullopt);
    notes.droppedItems = 0;
    EXPECT_EQ(leftOut(notes), std::nullopt);
    notes.droppedItems = -2;
    EXPECT_EQ(leftOut(notes), std::nullopt);
    notes.droppedItems = 1;
    EXPECT_EQ(leftOut(notes), QStringLiteral("Removed 1 point that didn't match the transcript"));
    notes.droppedItems = 3;
    EXPECT_EQ(leftOut(notes), QStringLiteral("Removed 3 points that didn't match the transcript"));
}

TEST(NotesDraftText, QuotesNameTheirSpeakerByTheNameGivenSince)
{
    const GeneratedNotes notes = draft();
    const Meeting m = named();
    EXPECT_EQ(quoteLine(m, notes, {QStringLiteral("S2"), QStringLiteral("Ship it")}),
              QStringLiteral("\u201CShip it\u201D  Priya Raman"));
    EXPECT_EQ(quoteLine(m, notes, {QStringLiteral("S1"), QStringLiteral("Fine")}),
              QStringLiteral("\u201CFine\u201D  Speaker 1"));
    // An unknown source still shows the quote, without a speaker; the
    // comparison is exact.
    EXPECT_EQ(quoteLine(m, notes, {QStringLiteral("s1"), QStringLiteral("Fine")}), QStringLiteral("\u201CFine\u201D"));
}

TEST(NotesDraftText, APointPlaysFromTheSourceOfItsFirstQuote)
{
    const GeneratedNotes notes = draft();
    NoteItem item;
    EXPECT_EQ(moment(notes, item), std::nullopt);
    item.evidence = {{QStringLiteral("S2"), QStringLiteral("a")}, {QStringLiteral("S1"), QStringLiteral("b")}};
    EXPECT_EQ(moment(notes, item), 3725.9);
    EXPECT_EQ(Meeting::timestamp(*moment(notes, item)), QStringLiteral("62:05"));
    // The first source with the id, not a later duplicate.
    item.evidence = {{QStringLiteral("S1"), QStringLiteral("b")}};
    EXPECT_EQ(moment(notes, item), 12.5);
    // An unknown first source gives no time, even when a later one is known.
    item.evidence = {{QStringLiteral("S9"), QStringLiteral("a")}, {QStringLiteral("S1"), QStringLiteral("b")}};
    EXPECT_EQ(moment(notes, item), std::nullopt);
}

TEST(NotesDraftText, OwnersAndDates)
{
    const Meeting m = named();
    NoteItem item;
    EXPECT_EQ(owner(m, item), QStringLiteral("No owner said"));
    EXPECT_EQ(due(item), QStringLiteral("No date mentioned"));
    item.owner = QStringLiteral("Speaker 2");
    item.due = QStringLiteral("next Friday");
    EXPECT_EQ(owner(m, item), QStringLiteral("Priya Raman"));
    EXPECT_EQ(due(item), QStringLiteral("\u201Cnext Friday\u201D"));
    item.owner = QStringLiteral("Marco");
    EXPECT_EQ(owner(m, item), QStringLiteral("Marco"));
}

TEST(NotesDraftText, ACopyFollowsTheNotesAfterOneBlankLine)
{
    GeneratedNotes notes;
    const QString markdown = notes.markdown();
    ASSERT_TRUE(markdown.startsWith(QStringLiteral("## Generated draft")));
    EXPECT_EQ(withCopy(QString(), notes), markdown);
    EXPECT_EQ(withCopy(QStringLiteral("mine"), notes), QStringLiteral("mine\n\n") + markdown);
    // The notes are taken as they are: trailing blank lines stay.
    EXPECT_EQ(withCopy(QStringLiteral("mine\n"), notes), QStringLiteral("mine\n\n\n") + markdown);
}

} // namespace
