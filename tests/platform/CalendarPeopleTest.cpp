/*
 * Checks how a calendar address becomes an e-mail, and when an event's organizer is added to its
 * attendees. Both tests run a table of cases through functions of CalendarPeople that need neither
 * an object nor a calendar service. Throughout, an absent value (nullopt) is kept apart from one
 * that is present but empty.
 */
#include "CalendarPeople.h"

#include <gtest/gtest.h>

namespace kolvi {
namespace {

using Person = CalendarItem::Person;

Person person(std::optional<QString> name, std::optional<QString> email)
{
    Person p;
    p.name = std::move(name);
    p.email = std::move(email);
    return p;
}

TEST(CalendarPeople, EmailIsWhatFollowsTheMailtoSchemeInAnyCase)
{
    // A bare "mailto:" gives an e-mail that is present but empty, while an address without the
    // scheme gives none. As optionals the two are unequal, so the comparison below tells them
    // apart.
    const struct {
        const char *address;
        std::optional<QString> email;
    } cases[] = {
        {"mailto:jane@example.com", QStringLiteral("jane@example.com")},
        {"MAILTO:JANE@Example.com", QStringLiteral("JANE@Example.com")},
        {"MailTo:jane%40doe@example.com", QStringLiteral("jane%40doe@example.com")}, // not decoded
        {"mailto:", QString()},
        {" mailto:jane@example.com", std::nullopt}, // not trimmed
        {"urn:uuid:6b1c4a9e", std::nullopt},
        {"jane@example.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CalendarPeople::email(QString::fromUtf8(c.address)), c.email) << c.address;
}

TEST(CalendarPeople, OrganizerIsAddedUnlessAlreadyAnAttendee)
{
    const Person jane = person(QStringLiteral("Jane"), QStringLiteral("jane@example.com"));
    const Person nameless = person(std::nullopt, QStringLiteral("x@example.com"));
    const Person bob = person(QStringLiteral("Bob"), std::nullopt);
    const struct {
        const char *what;
        QList<Person> attendees;
        std::optional<Person> organizer;
        bool added;
    } cases[] = {
        {"same e-mail", {jane}, person(QStringLiteral("Jane D."), QStringLiteral("jane@example.com")), false},
        {"e-mail differs in case", {jane}, person(QStringLiteral("Jane"), QStringLiteral("Jane@example.com")), true},
        {"e-mail against an attendee without one", {bob}, person(QStringLiteral("Bob"), QStringLiteral("b@x.org")),
         true},
        {"no e-mail, no name, an attendee without a name", {jane, nameless}, person(std::nullopt, std::nullopt),
         false},
        {"no e-mail, no name, every attendee named", {jane, bob}, person(std::nullopt, std::nullopt), true},
        {"no e-mail, same name", {bob}, person(QStringLiteral("Bob"), std::nullopt), false},
        {"no e-mail, another name", {bob}, person(QStringLiteral("Ann"), std::nullopt), true},
        {"no attendees", {}, jane, true},
    };
    for (const auto &c : cases) {
        const QList<Person> people = CalendarPeople::withOrganizer(c.attendees, c.organizer);
        ASSERT_EQ(people.size(), c.attendees.size() + (c.added ? 1 : 0)) << c.what;
        if (c.added) {
            // An added organizer comes last, after the attendees. Every row has an organizer, so
            // it can be dereferenced here; having none is checked after the loop.
            EXPECT_EQ(people.back().name, c.organizer->name) << c.what;
            EXPECT_EQ(people.back().email, c.organizer->email) << c.what;
        }
    }
    EXPECT_EQ(CalendarPeople::withOrganizer({jane}, std::nullopt).size(), 1);
}

} // namespace
} // namespace kolvi
