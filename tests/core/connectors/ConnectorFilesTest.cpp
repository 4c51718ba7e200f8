/*
 * Checks that connector settings and calendar snapshots survive encoding to JSON and decoding
 * again, and that malformed input is refused. Both types offer encoded() and a static decode(),
 * which throws DecodingFailure instead of filling in defaults for missing or mistyped members.
 */
#include "connectors/CalendarSnapshot.h"
#include "connectors/ConnectorSettings.h"
#include "base/Uuid.h"
#include "json/JsonReader.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kolvi;

TEST(ConnectorSettings, AFreshRecordHasANewIdentityAndThePrimaryCalendar)
{
    // Two default-constructed records are needed to show that the identity is generated per record
    // and is not a shared constant.
    const ConnectorSettings a, b;
    EXPECT_NE(a.userID, b.userID);
    const QJsonObject json = QJsonDocument::fromJson(a.encoded()).object();
    EXPECT_EQ(json.keys().size(), 6);
    EXPECT_EQ(json.value(QStringLiteral("calendarID")).toString(), QStringLiteral("primary"));
    // A missing key would read as an undefined value, which differs from an empty string, so this
    // also proves that the unset members are written out.
    for (const char *key : {"calendarAuthConfig", "calendarAccountID", "granolaAuthConfig", "granolaAccountID"})
        EXPECT_EQ(json.value(QString::fromUtf8(key)), QJsonValue(QString())) << key;
    const QString id = json.value(QStringLiteral("userID")).toString();
    // 32 hexadecimal digits and four hyphens.
    EXPECT_EQ(id.size(), 36);
    EXPECT_TRUE(isCanonicalUuidText(id));
    // None of the values here contains a space, so one could come only from the formatting; the
    // encoding has to be compact.
    EXPECT_FALSE(a.encoded().contains(' '));
    EXPECT_EQ(ConnectorSettings::decode(a.encoded()), a);
}

TEST(ConnectorSettings, EveryMemberIsRequiredAndOthersAreIgnored)
{
    // The closing brace is left off on purpose: the uses below add either an extra member and the
    // brace, or the brace alone.
    const QByteArray full = R"({"userID":"U","calendarAuthConfig":"ac_1","calendarAccountID":"ca_1",)"
                            R"("calendarID":"work","granolaAuthConfig":"ac_2","granolaAccountID":"ca_2")";
    const ConnectorSettings read = ConnectorSettings::decode(full + R"(,"theme":"dark"})");
    EXPECT_EQ(read.userID, QStringLiteral("U"));
    EXPECT_EQ(read.calendarID, QStringLiteral("work"));
    EXPECT_EQ(read.granolaAccountID, QStringLiteral("ca_2"));
    // In turn: granolaAccountID left out, set to null, and set to a number. None of these may pass
    // for an empty string.
    for (const QByteArray &broken :
         {QByteArray(R"({"userID":"U","calendarAuthConfig":"","calendarAccountID":"","calendarID":"","granolaAuthConfig":""})"),
          QByteArray(full).replace(R"("ca_2")", "null") + "}", QByteArray(full).replace(R"("ca_2")", "2") + "}"})
        EXPECT_THROW(ConnectorSettings::decode(broken), DecodingFailure) << broken.constData();
}

TEST(CalendarSnapshot, ReadsBackEqualAndRefusesDatesAsText)
{
    CalendarEvent event;
    event.source = MeetingSource(QStringLiteral("googlecalendar"), QStringLiteral("ca"), QStringLiteral("primary"),
                                 QStringLiteral("e1"), std::nullopt, QStringLiteral("2026-03-05"), std::nullopt, true);
    event.source.importedAt = Timestamp(794'000'000.123456789);
    event.title = QStringLiteral("Standup");
    event.allDay = QStringLiteral("2026-03-05");
    event.timeZone = QStringLiteral("UTC");
    // The empty list is a case of its own, because it must be written as an empty array and not be
    // left out.
    for (const QList<CalendarEvent> &events : {QList<CalendarEvent>{}, QList<CalendarEvent>{event}}) {
        // The times carry fractions, down to a thousandth of a second on one near 3.0e8, so an
        // encoding rounded to whole seconds would not read back equal.
        const CalendarSnapshot snapshot{events, Timestamp(1.5), Timestamp(86401.25), Timestamp(3.0e8 + 0.001),
                                        QString()};
        const QByteArray bytes = snapshot.encoded();
        EXPECT_EQ(CalendarSnapshot::decode(bytes), snapshot);
        if (events.isEmpty()) {
            EXPECT_TRUE(bytes.contains(R"("events":[])"));
        }
    }
    // The other members are well formed, so the failure comes from the text given where a number
    // of seconds is expected.
    EXPECT_THROW(CalendarSnapshot::decode(
                     R"({"events":[],"from":1,"to":2,"refreshedAt":"2026-03-05T00:00:00Z","calendarID":""})"),
                 DecodingFailure);
    // A single event without its source fails the whole snapshot; it is not skipped.
    EXPECT_THROW(CalendarSnapshot::decode(R"({"events":[{"title":"no source"}],"from":1,"to":2,"refreshedAt":3,)"
                                          R"("calendarID":""})"),
                 DecodingFailure);
}
