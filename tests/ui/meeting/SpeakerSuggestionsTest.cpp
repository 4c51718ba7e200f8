// The names offered when naming a speaker.

#include "meeting/SpeakerSuggestions.h"

#include <gtest/gtest.h>

using namespace kolvi;

namespace {

// Feeds speakerSuggestions() a meeting and a label from a table and compares the whole list, order
// included. "You" comes first, then the attendees in their own order. A name already given to any
// speaker is left out, whether to another one or to the label being named.
struct SuggestionCase {
    const char *name;
    std::optional<QStringList> attendees;
    QMap<QString, QString> names; // label -> name
    QString label;
    QStringList offered;
};

class SpeakerSuggestionsTable : public ::testing::TestWithParam<SuggestionCase> {};

TEST_P(SpeakerSuggestionsTable, YouThenTheInviteLessNamesTaken)
{
    const SuggestionCase &c = GetParam();
    Meeting meeting(QStringLiteral("call"));
    meeting.attendees = c.attendees;
    // Cases without names leave speakerNames as a new meeting has it.
    if (!c.names.isEmpty())
        meeting.speakerNames = c.names;
    EXPECT_EQ(speakerSuggestions(meeting, c.label), c.offered);
}

const QString s1 = QStringLiteral("Speaker 1");
const QString s2 = QStringLiteral("Speaker 2");
const QString you = QStringLiteral("You");
const QString p = QStringLiteral("P");
const QString q = QStringLiteral("Q");

// In "youIsOwnName" Speaker 1 is already "You", so only the attendee remains. Names are compared
// exactly, and repeated attendees are not merged.
INSTANTIATE_TEST_SUITE_P(
    Meetings, SpeakerSuggestionsTable,
    ::testing::Values(
        SuggestionCase{"otherSpeakersNameIsTaken", QStringList{p, q}, {{s2, q}}, s1, {you, p}},
        SuggestionCase{"ownNameIsNotOffered", QStringList{p, q}, {{s1, p}}, s1, {you, q}},
        SuggestionCase{"noAttendees", std::nullopt, {}, s1, {you}},
        SuggestionCase{"youTakenByAnother", std::nullopt, {{s2, you}}, s1, {}},
        SuggestionCase{"youIsOwnName", QStringList{p}, {{s1, you}}, s1, {p}},
        SuggestionCase{"exactComparison", QStringList{QStringLiteral("q"), QStringLiteral(" Q")}, {{s2, q}}, s1,
                       {you, QStringLiteral("q"), QStringLiteral(" Q")}},
        SuggestionCase{"duplicatesStay", QStringList{p, p, you}, {}, s1, {you, p, p, you}}),
    [](const auto &test) { return std::string(test.param.name); });

} // namespace
