/*
 * Checks the conversions and comparisons that stored or exchanged values rest on: Timestamp
 * between seconds since 2001, Unix seconds and text, UUIDs between text and QUuid, and equality of
 * Unicode strings. parseUuid is a strict reader that accepts either case, while uuidText writes a
 * single upper-case form, so the tests send accepted text through both and compare it with its
 * upper-case self. Most tests walk a table of cases, and no state is shared between them.
 */
#include "base/Timestamp.h"
#include "base/Uuid.h"
#include "text/TextEquality.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

using namespace kolvi;

TEST(Timestamp, CountsSecondsSince2001WithTheirFraction)
{
    // The clock is read on both sides of now(), which must fall between the two readings. Qt gives
    // whole milliseconds, so the later reading can be up to 1 ms too low, hence the margin.
    const double before = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const Timestamp now = Timestamp::now();
    const double after = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    EXPECT_GE(now.unixSeconds(), before - 0.001);
    EXPECT_LE(now.unixSeconds(), after + 0.001);
    // 978,307,200 is the number of seconds from 1970 to 2001 in UTC. Doubles of present-day Unix
    // size lie about 2.4e-7 apart, so the difference is compared with a tolerance.
    EXPECT_NEAR(now.secondsSinceReference(), now.unixSeconds() - 978'307'200.0, 1e-6);

    EXPECT_EQ(Timestamp(0).toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()));
    EXPECT_EQ(Timestamp::fromUnixSeconds(978'307'200.5).secondsSinceReference(), 0.5);
}

TEST(Timestamp, InternetTextIsUtcInWholeSecondsRoundedDown)
{
    // Rounding goes towards the past, not towards zero: -0.25 belongs to the last second of 2000,
    // and .999 does not carry into the next second.
    const struct {
        double seconds;
        const char *text;
    } cases[] = {
        {0, "2001-01-01T00:00:00Z"},
        {794'413'800.999, "2026-03-05T14:30:00Z"},
        {-0.25, "2000-12-31T23:59:59Z"},
        {-978'307'200, "1970-01-01T00:00:00Z"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Timestamp(c.seconds).internetText(), QString::fromUtf8(c.text)) << c.seconds;
    // A time far outside the range of dates gives an empty text.
    EXPECT_EQ(Timestamp(1e300).internetText(), QString());
}

TEST(Uuid, IsWrittenUpperCaseWithoutBraces)
{
    const QUuid id(QStringLiteral("{6f1c2e1a-0b7d-4c1e-9a7b-3f2d1e0c9b8a}"));
    EXPECT_EQ(uuidText(id), QStringLiteral("6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8A"));
    EXPECT_TRUE(isCanonicalUuidText(uuidText(id)));
    // Canonical means the upper-case form only, although parseUuid also reads this lower-case
    // text.
    EXPECT_FALSE(isCanonicalUuidText(QStringLiteral("6f1c2e1a-0b7d-4c1e-9a7b-3f2d1e0c9b8a")));
    EXPECT_EQ(uuidText(newUuid()).size(), 36);
}

TEST(Uuid, ReadsOnlyTheHyphenatedFormInEitherCase)
{
    struct Case {
        const char *text;
        bool valid;
    };
    // Many of the refused texts keep the full 36 characters, so a length check alone would let
    // them through. Signs, spaces and a 0x prefix are there because lenient number parsers accept
    // them. The all-zero id is a valid value, so failure has to show as an empty optional, not as
    // a null QUuid.
    const Case cases[] = {
        {"6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8A", true},
        {"6f1c2e1a-0b7d-4c1e-9a7b-3f2d1e0c9b8a", true},
        {"6f1C2e1A-0b7D-4c1E-9a7B-3f2D1e0C9b8A", true},
        {"{6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8A}", false},
        {"6F1C2E1A0B7D4C1E9A7B3F2D1E0C9B8A", false},
        {"6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8", false},
        {"6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8AA", false},
        {"6F1C2E1A-0B7D-4C1E-9A7B_3F2D1E0C9B8A", false},
        {"6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8G", false},
        {"6F1C2E1A0-B7D-4C1E-9A7B-3F2D1E0C9B8A", false},
        {" 6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8", false},
        {"6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8 ", false},
        {"00000000-0000-0000-0000-000000000000", true},
        {"ffffffff-FFFF-ffff-FFFF-ffffffffffff", true},
        {"+F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8A", false},
        {"6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B-A", false},
        {"6F1C2E1A-0B7D-4C1E--A7B-3F2D1E0C9B8A", false},
        {"6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8a-", false},
        {"6F1C2E1A 0B7D 4C1E 9A7B 3F2D1E0C9B8A", false},
        {"0x1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8A", false},
        {"", false},
    };
    for (const Case &c : cases) {
        const auto parsed = parseUuid(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
        if (parsed) {
            EXPECT_EQ(uuidText(*parsed), QString::fromLatin1(c.text).toUpper());
        }
    }
}

TEST(Uuid, ReadsADigitOrHyphenOnlyWhereTheFormHasOne)
{
    // Every byte value in every place of a valid text: accepted exactly
    // where the form allows it, read to the same value Qt reads.
    const std::string valid = "6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8A";
    for (std::size_t place = 0; place < valid.size(); ++place) {
        // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at these places.
        const bool hyphen = place == 8 || place == 13 || place == 18 || place == 23;
        for (int value = 0; value < 256; ++value) {
            std::string text = valid;
            text[place] = static_cast<char>(value);
            const bool digit = (value >= '0' && value <= '9') || (value >= 'a' && value <= 'f')
                || (value >= 'A' && value <= 'F');
            const bool expected = hyphen ? value == '-' : digit;
            const auto parsed = parseUuid(std::string_view(text));
            ASSERT_EQ(parsed.has_value(), expected) << "byte " << value << " at " << place;
            // Latin-1 maps each byte to the character of the same number, so the QString overload
            // gets the same 256 values as the byte overload. The explicit size keeps a zero byte
            // from ending the text early.
            const QString wide = QString::fromLatin1(text.data(), qsizetype(text.size()));
            ASSERT_EQ(parseUuid(wide).has_value(), expected) << "byte " << value << " at " << place;
            if (parsed) {
                ASSERT_EQ(*parsed, QUuid::fromString(wide)) << text;
                ASSERT_EQ(uuidText(*parsed), wide.toUpper());
            }
        }
    }
    // Characters beyond Latin-1 whose low byte is a digit or a hyphen.
    for (const char16_t wide : {u'\u0130', u'\u012D', u'\uFF10', u'\u0441'}) {
        // Narrowing to the low byte would turn U+0130 into '0', U+012D into '-' and U+0441 into
        // 'A'. U+FF10 is the fullwidth zero, which Unicode itself classes as a digit. Each is
        // tried in a digit's place and in a hyphen's.
        QString text = QString::fromLatin1(valid.data(), qsizetype(valid.size()));
        text[0] = QChar(wide);
        EXPECT_FALSE(parseUuid(text)) << int(wide);
        text = QString::fromLatin1(valid.data(), qsizetype(valid.size()));
        text[8] = QChar(wide);
        EXPECT_FALSE(parseUuid(text)) << int(wide);
    }
}

TEST(TextEquality, TreatsCanonicallyEquivalentTextsAsEqual)
{
    struct Case {
        QString a;
        QString b;
        bool equal;
    };
    const Case cases[] = {
        {QStringLiteral("Jos\u00E9"), QStringLiteral("Jose\u0301"), true},   // composed and decomposed
        {QStringLiteral("\uD55C"), QStringLiteral("\u1112\u1161\u11AB"), true}, // Hangul syllable and jamo
        {QStringLiteral("\u212B"), QStringLiteral("\u00C5"), true},          // Angstrom sign and A-ring
        {QStringLiteral("Ana"), QStringLiteral("Ana"), true},
        {QStringLiteral("Ana"), QStringLiteral("ana"), false},
        {QStringLiteral("Jos\u00E9"), QStringLiteral("Jose"), false},
        {QStringLiteral("e\u0301"), QStringLiteral("e"), false},
        {QString(), QStringLiteral(""), true},
        {QStringLiteral("\uFB01"), QStringLiteral("fi"), false},             // compatibility only
    };
    for (const Case &c : cases) {
        EXPECT_EQ(textEquals(c.a, c.b), c.equal) << c.a.toStdString() << " / " << c.b.toStdString();
        // The answer must not depend on the order of the arguments.
        EXPECT_EQ(textEquals(c.b, c.a), c.equal);
    }
    EXPECT_TRUE(textEquals(std::optional<QString>(), std::optional<QString>()));
    // A present but null string differs from no string at all, even though null and empty strings
    // are equal to each other.
    EXPECT_FALSE(textEquals(std::optional<QString>(QString()), std::optional<QString>()));
    EXPECT_TRUE(textEquals(std::optional<QString>(QStringLiteral("Jos\u00E9")),
                           std::optional<QString>(QStringLiteral("Jose\u0301"))));
}
