/*
 * Checks how JSON text becomes typed C++ values, and which DecodingFailure results when it can't.
 * Many tests build small documents around Probe, whose fromJson() pulls members out of a
 * JsonObject, and run them through decodeJson(), which parses and converts in one call. Others
 * keep a JsonParser and question its JsonValue directly. problemOf() turns a thrown failure into a
 * value that tables of cases can compare, and JsonWriter supplies the input where texts must
 * survive a round trip.
 */
#include "json/JsonReader.h"
#include "json/JsonWriter.h"
#include "MeetingFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace kolvi;
using Problem = DecodingFailure::Problem;

namespace {

// Has one member for each kind of reading under test. Text, flag and id are required; number and
// count may be absent or null without an error.
struct Probe {
    QString text;
    std::optional<double> number;
    std::optional<qint64> count;
    bool flag = false;
    QUuid id;

    // Braces evaluate their entries from left to right, so the members are read as text, number,
    // count, flag, id, and the first bad one decides the failure. A test document should therefore
    // hold a single fault.
    static Probe fromJson(const JsonObject &o)
    {
        return Probe{o.get<QString>("text"), o.getOptional<double>("number"), o.getOptional<qint64>("count"),
                     o.get<bool>("flag"), o.get<QUuid>("id")};
    }
};

// Puts probes in a list, so that a failure lies under a key and an index, as in probes[1].id.
struct Outer {
    QList<Probe> probes;
    static Outer fromJson(const JsonObject &o) { return Outer{o.get<QList<Probe>>("probes")}; }
};

// Leaves out both optional members, which shows that their absence is no error. It is a complete
// object, so cases can append a stray byte to it or embed it as a list element.
const QByteArray validProbe = R"({"text":"t","flag":true,"id":"6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8A"})";

// If nothing is thrown, this records a test failure itself, because the Syntax it must then return
// could be just what the caller expects.
Problem problemOf(const QByteArray &json)
{
    try {
        decodeJson<Probe>(json);
    } catch (const DecodingFailure &failure) {
        return failure.problem();
    }
    ADD_FAILURE() << "read without error: " << json.constData();
    return Problem::Syntax;
}

} // namespace

TEST(JsonReader, ReadsRequiredAndOptionalMembersStrictly)
{
    struct Case {
        const char *name;
        QByteArray json;
        std::optional<Problem> problem; // none: readable
    };
    const QByteArray id = R"("id":"6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8A")";
    // The integer that is too large is 2^63, one more than a qint64 can hold. NaN is no JSON
    // literal, so it gives Syntax and not NotNumber.
    const Case cases[] = {
        {"all required", validProbe, std::nullopt},
        {"unknown keys ignored", R"({"text":"t","flag":false,"extra":[1,{"x":null}],)" + id + "}", std::nullopt},
        {"optional null", R"({"text":"t","flag":true,"number":null,"count":null,)" + id + "}", std::nullopt},
        {"missing required", R"({"flag":true,)" + id + "}", Problem::Missing},
        {"null required", R"({"text":null,"flag":true,)" + id + "}", Problem::Null},
        {"number for text", R"({"text":5,"flag":true,)" + id + "}", Problem::NotText},
        {"text for number", R"({"text":"t","number":"5","flag":true,)" + id + "}", Problem::NotNumber},
        {"text for boolean", R"({"text":"t","flag":"true",)" + id + "}", Problem::NotBoolean},
        {"number for boolean", R"({"text":"t","flag":1,)" + id + "}", Problem::NotBoolean},
        {"fraction for integer", R"({"text":"t","count":2.5,"flag":true,)" + id + "}", Problem::NotWholeNumber},
        {"integer too large", R"({"text":"t","count":9223372036854775808,"flag":true,)" + id + "}",
         Problem::NotWholeNumber},
        {"braced UUID", R"({"text":"t","flag":true,"id":"{6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8A}"})",
         Problem::NotUuid},
        {"short UUID", R"({"text":"t","flag":true,"id":"6F1C2E1A"})", Problem::NotUuid},
        {"number for UUID", R"({"text":"t","flag":true,"id":7})", Problem::NotUuid},
        {"not an object", "[1,2]", Problem::NotObject},
        {"truncated", R"({"text":"t","flag":tr)", Problem::Syntax},
        {"trailing garbage", validProbe + "x", Problem::Syntax},
        {"invalid UTF-8", "{\"text\":\"\xC3\x28\",\"flag\":true," + id + "}", Problem::Syntax},
        {"empty", "", Problem::Syntax},
        {"no bytes at all (a null array)", QByteArray(), Problem::Syntax},
        {"NaN literal", R"({"text":"t","number":NaN,"flag":true,)" + id + "}", Problem::Syntax},
    };
    for (const Case &c : cases) {
        if (c.problem)
            EXPECT_EQ(problemOf(c.json), *c.problem) << c.name;
        else
            EXPECT_NO_THROW(decodeJson<Probe>(c.json)) << c.name;
    }
}

TEST(JsonReader, AcceptsWholeNumbersWrittenAsFractionsOrExponents)
{
    const QByteArray id = R"("id":"6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8A")";
    struct Case {
        const char *count;
        qint64 value;
    };
    // The value decides, not the spelling: 3.0 and 1e2 have no fraction and count as 3 and 100.
    // Both ends of the qint64 range must come through exactly.
    const Case cases[] = {{"3", 3}, {"3.0", 3}, {"1e2", 100}, {"-9223372036854775808", INT64_MIN},
                          {"9223372036854775807", INT64_MAX}, {"-0", 0}};
    for (const Case &c : cases) {
        const QByteArray json = R"({"text":"t","flag":true,"count":)" + QByteArray(c.count) + "," + id + "}";
        EXPECT_EQ(decodeJson<Probe>(json).count, c.value) << c.count;
    }
}

// Other writers (JavaScript's among them) write whole-number doubles below
// 1e21 as plain digits. Where a number is expected such a literal is the
// nearest double; where an integer is expected it is out of range.
TEST(JsonReader, ReadsIntegerLiteralsBeyondSixtyFourBitsAsNumbersOnly)
{
    const QByteArray id = R"("id":"6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8A")";
    const auto probe = [&id](const QByteArray &members) {
        return R"({"text":"t","flag":true,)" + members + "," + id + "}";
    };
    struct Case {
        const char *literal;
        double value;
    };
    // -9223372036854775809 shares its nearest double, -2^63, with the smallest qint64, so a range
    // check made after conversion to double could not tell the two apart.
    const Case cases[] = {
        {"18446744073709551616", 18446744073709551616.0}, // 2^64
        {"18446744073709551617", 18446744073709551616.0}, // rounds to 2^64
        {"-18446744073709551616", -18446744073709551616.0},
        {"-9223372036854775809", -9223372036854775808.0}, // below the 64-bit minimum
        {"100000000000000000000", 1e20},
        {"99999999999999991611392", 99999999999999991611392.0}, // the double nearest 1e23
        {"100000000000000000000000", 1e23},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
    };
    for (const Case &c : cases) {
        const QByteArray literal(c.literal);
        EXPECT_EQ(decodeJson<Probe>(probe(R"("number":)" + literal)).number, c.value) << c.literal;
        EXPECT_EQ(decodeJson<double>(literal), c.value) << c.literal;
        EXPECT_EQ(problemOf(probe(R"("count":)" + literal)), Problem::NotWholeNumber) << c.literal;
        // A text that holds such digits, after escapes too, stays as it was.
        const QByteArray json = R"({"text":"x )" + literal + R"( \")" + literal + R"(\\","number":)" + literal
            + R"(,"flag":true,)" + id + "}";
        // The escaped quote and the escaped backslash in the JSON each decode to one character.
        // With 100000000000000000000 the text is x, a space, the digits, a space, a quote, the
        // digits again and one backslash.
        const QString text = QString::fromLatin1("x " + literal + " \"" + literal + "\\");
        EXPECT_EQ(decodeJson<Probe>(json).text, text) << c.literal;
    }
    // Nor does a number that rounds to the 64-bit minimum pass for it.
    EXPECT_EQ(problemOf(probe(R"("count":-9223372036854775809.0)")), Problem::NotWholeNumber);
    // Written as an exact integer, the minimum itself is in range and must still be accepted.
    EXPECT_EQ(decodeJson<Probe>(probe(R"("count":-9223372036854775808)")).count, INT64_MIN);

    // What is no JSON number at all, or none a double can hold, stays unreadable.
    const QByteArray unreadable[] = {"018446744073709551616", "-018446744073709551616", '1' + QByteArray(400, '0'),
                                     "18446744073709551616x", "--18446744073709551616", "18446744073709551616.",
                                     "18446744073709551616e"};
    // A leading zero breaks the JSON grammar however large the number is, and a 1 with 400 zeros
    // exceeds the largest double, about 1.8e308. Either makes the whole document unreadable, so
    // the problem is Syntax and not one of the member's type.
    for (const QByteArray &bad : unreadable)
        EXPECT_EQ(problemOf(probe(R"("number":)" + bad)), Problem::Syntax) << bad.constData();
}

// Stored texts are never altered: invisible format characters, a leading
// byte-order mark above all, read back as they were written, as values, as
// shared labels, and as keys and values of text maps.
TEST(JsonReader, TextsReadBackExactlyWithTheirFormatCharacters)
{
    QStringList texts;
    // Puts each run alone, before, after and inside a word, and before text with an accented
    // letter and a surrogate pair, since characters might be lost at one position only.
    for (const QString &run : fixtures::formatCharacterRuns())
        texts << run << run + QStringLiteral("Ana") << QStringLiteral("Ana") + run
              << QStringLiteral("A") + run + QStringLiteral("na") << run + QStringLiteral("\u00E9\U0001F600");
    for (const QString &text : texts) {
        const QByteArray hex = text.toUtf8().toHex(' ');
        const QByteArray json = JsonWriter::encode(text);
        // Checks the writer first: the text's bytes must follow the opening quote unchanged, or
        // the readings below would say nothing about the reader.
        ASSERT_TRUE(json.startsWith('"' + text.toUtf8())) << hex.constData();
        EXPECT_EQ(decodeJson<QString>(json), text) << hex.constData();
        JsonParser parser;
        EXPECT_EQ(parser.parse(json).toLabel(), text) << hex.constData();
        const QMap<QString, QString> map{{text, QStringLiteral("value")}, {QStringLiteral("key"), text}};
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's arguments.
        EXPECT_EQ((decodeJson<QMap<QString, QString>>(JsonWriter::encode(map))), map) << hex.constData();
    }
}

TEST(JsonReader, NamesTheFailingMemberByItsPath)
{
    // Indexes in a path count from zero. A valid probe comes first in each list, so the bad one is
    // probes[1]; with {} the failure is at the top level and the path is the bare key.
    const struct {
        QByteArray json;
        QString path;
        QString message;
    } cases[] = {
        {"{\"probes\":[" + validProbe + R"(,{"text":"t","flag":true,"id":"nope"}]})", QStringLiteral("probes[1].id"),
         QStringLiteral("Could not read the record: \u201Cprobes[1].id\u201D is not a UUID.")},
        {"{\"probes\":[" + validProbe + R"(,{"flag":true,"id":"6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8A"}]})",
         QStringLiteral("probes[1].text"), QStringLiteral("Could not read the record: \u201Cprobes[1].text\u201D is missing.")},
        {"{\"probes\":[" + validProbe + R"(,{"text":"t","flag":null,"id":"6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8A"}]})",
         QStringLiteral("probes[1].flag"), QStringLiteral("Could not read the record: \u201Cprobes[1].flag\u201D is null.")},
        {"{}", QStringLiteral("probes"), QStringLiteral("Could not read the record: \u201Cprobes\u201D is missing.")},
    };
    for (const auto &c : cases) {
        try {
            decodeJson<Outer>(c.json);
            ADD_FAILURE() << "read without error: " << c.json.constData();
        } catch (const DecodingFailure &failure) {
            EXPECT_EQ(failure.path(), c.path) << c.json.constData();
            EXPECT_EQ(failure.message(), c.message) << c.json.constData();
        }
    }
}

TEST(JsonReader, ReusesOneParserForManyDocuments)
{
    JsonParser parser;
    for (int i = 0; i < 3; ++i) {
        const QByteArray json = R"({"text":")" + QByteArray::number(i) + R"(","flag":true,"id":"6F1C2E1A-0B7D-4C1E-9A7B-3F2D1E0C9B8A"})";
        EXPECT_EQ(parser.parse(json).to<Probe>().text, QString::number(i));
    }
    // A failed parse must leave the parser usable: the valid document right after it has to read
    // normally.
    EXPECT_THROW(parser.parse("{"), DecodingFailure);
    EXPECT_EQ(parser.parse(validProbe).to<Probe>().text, QStringLiteral("t"));
}

// findMembers() walks an object once: each name's first member, whatever
// the order, whatever lies between (values of every kind, names that begin
// alike or are long, written with escapes), read as text or number where it
// is one.
TEST(JsonReader, FindsTheFirstMemberOfEachNameInOnePass)
{
    // The position in this array is the bit in `found`: 1 for id, 2 for text, 4 for start, 8 for
    // the long name. `members` is filled by the same position.
    static constexpr std::array<JsonName, 4> names{JsonName("id"), JsonName("text"), JsonName("start"),
                                                   JsonName("aNameLongerThanSixteen")};
    struct Case {
        const char *json;
        unsigned found;
        std::optional<std::string_view> id;
        std::optional<double> start;
    };
    // A bit says that the name is there, not that its value has the wanted kind: in the fifth row
    // start holds the text "7", so its bit is set while no number is expected. In the sixth, the
    // first key ends in a capital N and is a different name, which leaves the long name and id:
    // 0b1001.
    const Case cases[] = {
        {R"({"id":"a","text":"t","start":1.5,"aNameLongerThanSixteen":null})", 0b1111, "a", 1.5},
        {R"({"start":-2,"text":"t","id":"a"})", 0b0111, "a", -2.0},
        {R"({"idx":"no","i":"no","ids":"no","id":"yes","id":"repeat"})", 0b0001, "yes", std::nullopt},
        {R"({"id":"escaped","nested":{"id":"inner","start":9},"list":[{"id":"x"},[1,2]],"start":18446744073709551615})",
         0b0101, "escaped", 18446744073709551615.0},
        {R"({"n":1,"d":2.5,"t":true,"f":false,"z":null,"start":"7","text":7})", 0b0110, std::nullopt, std::nullopt},
        {R"({"aNameLongerThanSixteeN":1,"aNameLongerThanSixteen":[],"id":null})", 0b1001, std::nullopt, std::nullopt},
        {"{}", 0, std::nullopt, std::nullopt},
    };
    JsonParser parser;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const JsonValue value = parser.parse(QByteArray(c.json));
        std::array<JsonMember, 4> members;
        // Starts with every bit set, so a call that only adds bits, or leaves the mask alone,
        // fails on the {} row, where 0 is expected.
        unsigned found = 0xFFFFFFFF;
        ASSERT_TRUE(value.findMembers(names.data(), names.size(), members.data(), found));
        EXPECT_EQ(found, c.found);
        // A member is examined only when its bit is set. Where these rows have an id that is no
        // text, it is null.
        if (found & 1u) {
            EXPECT_EQ(members[0].kind == JsonMember::Kind::Text, c.id.has_value());
            if (c.id) {
                EXPECT_EQ(members[0].text(), *c.id);
            } else {
                EXPECT_EQ(members[0].kind, JsonMember::Kind::Null);
            }
        }
        if (found & 4u) {
            EXPECT_EQ(members[2].kind == JsonMember::Kind::Number, c.start.has_value());
            if (c.start) {
                EXPECT_EQ(members[2].number, *c.start);
            }
        }
    }
    // Anything but an object has no members to find.
    for (const char *json : {"[1]", R"("id")", "null", "3"}) {
        std::array<JsonMember, 4> members;
        unsigned found = 0;
        EXPECT_FALSE(parser.parse(QByteArray(json)).findMembers(names.data(), names.size(), members.data(), found))
            << json;
    }
}

TEST(JsonReader, ReadsATextOrANumberOnlyWhenTheValueIsOne)
{
    struct Case {
        const char *json;
        std::optional<std::string_view> text;
        std::optional<double> number;
    };
    const Case cases[] = {
        {R"("caf\u00e9 \"x\"")", "caf\xC3\xA9 \"x\"", std::nullopt},
        {R"("")", "", std::nullopt},
        {R"("12")", "12", std::nullopt},
        {"12", std::nullopt, 12.0},
        {"-3.5e2", std::nullopt, -350.0},
        {"18446744073709551615", std::nullopt, 18446744073709551615.0},
        {"null", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
        {"[1]", std::nullopt, std::nullopt},
        {R"({"a":1})", std::nullopt, std::nullopt},
    };
    JsonParser parser;
    for (const Case &c : cases) {
        const JsonValue value = parser.parse(QByteArray(c.json));
        // A marker that no case contains: a refused read must return false and also leave the
        // variable as it was. The -1 below does the same for numbers.
        std::string_view text = "unchanged";
        EXPECT_EQ(value.readUtf8(text), c.text.has_value()) << c.json;
        EXPECT_EQ(text, c.text.value_or("unchanged")) << c.json;
        double number = -1;
        EXPECT_EQ(value.readNumber(number), c.number.has_value()) << c.json;
        EXPECT_EQ(number, c.number.value_or(-1)) << c.json;
    }
}
