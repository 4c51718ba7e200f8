#include "json/JsonReader.h"
#include "json/JsonWriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kolvi;

namespace {

QByteArray writeSample(JsonWriter::Style style)
{
    JsonWriter w(style);
    w.beginObject();
    w.field("a", QList<QString>{QStringLiteral("x"), QStringLiteral("y")});
    w.field("b", QList<QString>{});
    w.key("c");
    w.beginObject();
    w.endObject();
    w.field("d", qint64{-7});
    w.field("e", true);
    w.field("f", std::optional<QString>());
    w.key("g");
    w.beginObject();
    w.field("h", 1.5);
    w.endObject();
    w.endObject();
    return w.take();
}

// Doubles where a number's written form changes character: around 2^53 (the
// last exact integers), 2^63 and 2^64 (the ends of 64-bit integers), 1e21 to
// 1e23 (where the shortest form turns to an exponent), the ends of the
// range, subnormals and both zeros; each with its neighbours and negated.
std::vector<double> edgeDoubles()
{
    constexpr double max = std::numeric_limits<double>::max();
    std::vector<double> seeds = {0.0, max, std::numeric_limits<double>::min(),
                                 std::numeric_limits<double>::denorm_min(), 0.1, 1.0 / 3.0, 757382400.125};
    for (int power = 50; power <= 80; ++power)
        seeds.push_back(std::ldexp(1.0, power));
    for (double mantissa = 1.0; mantissa < 10.0; mantissa += 0.5) {
        for (const double scale : {1e20, 1e21, 1e22, 1e23})
            seeds.push_back(mantissa * scale);
    }
    for (const double denormal : {3.0, 1e10, 4503599627370495.0}) // 2^52 - 1: the largest subnormal
        seeds.push_back(std::numeric_limits<double>::denorm_min() * denormal);
    std::vector<double> values;
    for (const double seed : seeds) {
        for (const double v : {seed, std::nextafter(seed, 0.0), std::nextafter(seed, max)}) {
            values.push_back(v);
            values.push_back(-v);
        }
    }
    return values;
}

// The shortest form that reads back, as std::to_chars gives it.
std::string shortestForm(double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Plain digits that no 64-bit integer, signed or not, can hold.
bool isIntegerBeyond64Bits(const std::string &form)
{
    if (form.find_first_not_of("-0123456789") != std::string::npos)
        return false;
    std::int64_t asSigned = 0;
    std::uint64_t asUnsigned = 0;
    const char *end = form.data() + form.size();
    return std::from_chars(form.data(), end, asSigned).ec == std::errc::result_out_of_range
        && (form.front() == '-' || std::from_chars(form.data(), end, asUnsigned).ec == std::errc::result_out_of_range);
}

} // namespace

TEST(JsonWriter, WritesCompactAndPrettyForms)
{
    EXPECT_EQ(writeSample(JsonWriter::Style::Compact),
              QByteArray(R"({"a":["x","y"],"b":[],"c":{},"d":-7,"e":true,"g":{"h":1.5}})"));
    EXPECT_EQ(writeSample(JsonWriter::Style::Pretty), QByteArray(R"({
  "a": [
    "x",
    "y"
  ],
  "b": [],
  "c": {},
  "d": -7,
  "e": true,
  "g": {
    "h": 1.5
  }
}
)"));
}

TEST(JsonWriter, RefusesKeysOutOfOrderOrRepeated)
{
    for (const auto &[first, second] : {std::pair{"b", "a"}, std::pair{"a", "a"}, std::pair{"id", "createdAt"}}) {
        JsonWriter w;
        w.beginObject();
        w.field(first, qint64{1});
        EXPECT_THROW(w.field(second, qint64{2}), std::logic_error) << first << " then " << second;
    }
    // Upper case sorts before lower case: by code point, not alphabetically.
    JsonWriter w;
    w.beginObject();
    w.field("Z", qint64{1});
    w.field("a", qint64{2});
    w.endObject();
    EXPECT_EQ(w.take(), QByteArray(R"({"Z":1,"a":2})"));
}

TEST(JsonWriter, RefusesNumbersThatAreNotFinite)
{
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        JsonWriter w;
        w.beginObject();
        w.key("start");
        try {
            w.number(bad);
            FAIL() << "non-finite number was written";
        } catch (const EncodingFailure &failure) {
            EXPECT_TRUE(failure.message().contains(QStringLiteral("\u201Cstart\u201D"))) << failure.what();
        }
    }
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires)
{
    struct Case {
        QString text;
        QByteArray json;
    };
    const Case cases[] = {
        {QStringLiteral("plain"), R"("plain")"},
        {QStringLiteral("quote \" backslash \\ slash /"), R"("quote \" backslash \\ slash /")"},
        {QStringLiteral("\n\r\t\b\f"), R"("\n\r\t\b\f")"},
        {QString(QChar(0x01)) + QChar(0x1F), R"("\u0001\u001f")"},
        {QStringLiteral("Zo\u00EB \u00B7 \U0001F600"), "\"Zo\xC3\xAB \xC2\xB7 \xF0\x9F\x98\x80\""},
        {QString(QChar(0x2028)), "\"\xE2\x80\xA8\""},
        {QString(), R"("")"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(JsonWriter::encode(c.text), c.json);
        EXPECT_EQ(decodeJson<QString>(c.json), c.text) << c.json.constData();
    }
}

// Texts are written straight from UTF-16; the bytes are those of
// QString::toUtf8(), lone surrogates included, and utf8Length() counts them.
TEST(JsonWriter, WritesTextAsUtf8WithoutATemporaryCopy)
{
    const auto lone = [](char16_t unit) { return QString(QChar(unit)); };
    const QString texts[] = {
        QStringLiteral("a\u00E9\u0800\uFFFF\U00010000\U0010FFFF"),
        lone(0xD800) + u'a',
        u'a' + lone(0xDC00),
        lone(0xD83D),
        lone(0xD83D) + lone(0xD83D) + lone(0xDE00),
        lone(0xDE00) + lone(0xD83D),
        QStringLiteral("\u07FF\u0080 \u001F\""),
    };
    for (const QString &text : texts) {
        const QByteArray utf8 = text.toUtf8();
        EXPECT_EQ(JsonWriter::utf8Length(text), utf8.size()) << utf8.toHex().constData();
        QByteArray expected = "\"";
        for (const char c : utf8) {
            if (c == '"')
                expected += "\\\"";
            else if (c == 0x1F)
                expected += "\\u001f";
            else
                expected += c;
        }
        expected += '"';
        EXPECT_EQ(JsonWriter::encode(text), expected) << utf8.toHex().constData();
    }
}

TEST(JsonWriter, WritesNumbersInShortestFormThatReadsBackExactly)
{
    struct Case {
        double value;
        QByteArray json;
    };
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "-0.0"},
        {3.0, "3"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {757382400.125, "757382400.125"},
        {-12.5, "-12.5"},
        {1e21, "1e+21"},
        {1e-7, "1e-07"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {9007199254740993.0, "9007199254740992"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(JsonWriter::encode(c.value), c.json) << c.value;
        const double back = decodeJson<double>(c.json);
        EXPECT_EQ(back, c.value) << c.json.constData();
        EXPECT_EQ(std::signbit(back), std::signbit(c.value)) << c.json.constData();
    }
    EXPECT_EQ(JsonWriter::encode(std::numeric_limits<qint64>::min()), QByteArray("-9223372036854775808"));
}

// Every finite double reads back bit for bit through the strict reader. The
// written form is the shortest one, as before, except for whole numbers
// beyond 64-bit integers, which go in exponent form: plain digits there are
// no number a strict reader takes.
TEST(JsonWriter, EveryFiniteDoubleReadsBackBitForBit)
{
    std::vector<double> values = edgeDoubles();
    std::mt19937_64 random(20261214);
    for (int i = 0; i < 50'000; ++i) {
        // Any bit pattern, then whole numbers of 2^53 to 2^90.
        values.push_back(std::bit_cast<double>(random()));
        const std::uint64_t exponent = 1023 + 53 + random() % 38;
        values.push_back(std::bit_cast<double>((random() & 0x800F'FFFF'FFFF'FFFFull) | exponent << 52));
    }
    JsonParser parser;
    int checked = 0;
    for (const double value : values) {
        if (!std::isfinite(value))
            continue;
        ++checked;
        const QByteArray json = JsonWriter::encode(value);
        double back = 0;
        ASSERT_NO_THROW(back = parser.parse(json).toNumber()) << json.constData();
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << json.constData();

        // Plain digits only where a 64-bit integer holds them, as every
        // strict reader requires.
        EXPECT_FALSE(isIntegerBeyond64Bits(json.toStdString())) << json.constData();
        const std::string before = value == 0 && std::signbit(value) ? "-0.0" : shortestForm(value);
        if (json.toStdString() != before) {
            EXPECT_TRUE(isIntegerBeyond64Bits(before)) << before << " became " << json.constData();
            EXPECT_TRUE(json.contains('e')) << json.constData();
        }
    }
    EXPECT_GT(checked, 75'000);

    struct Case {
        double value;
        QByteArray json;
    };
    const Case cases[] = {
        {9223372036854775808.0, "9223372036854775808"},   // 2^63: an unsigned 64-bit integer
        {-9223372036854775808.0, "-9223372036854775808"}, // -2^63: a signed one
        {18446744073709549568.0, "18446744073709549568"}, // the double below 2^64
        {18446744073709551616.0, "1.8446744073709552e+19"},
        {-9223372036854777856.0, "-9.223372036854778e+18"},
        {1e20, "1e+20"},
        {123456789012345683968.0, "1.2345678901234568e+20"},
        {1e21, "1e+21"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(JsonWriter::encode(c.value), c.json) << c.json.constData();
}

TEST(JsonWriter, WritesTextMapsSortedByCodePointAndLeavesAbsentFieldsOut)
{
    const QMap<QString, QString> map{{QStringLiteral("\U0001F600"), QStringLiteral("4")},
                                     {QStringLiteral("\uFF21"), QStringLiteral("3")},
                                     {QStringLiteral("a"), QStringLiteral("2")},
                                     {QStringLiteral("Z"), QStringLiteral("1")}};
    // QMap orders U+FF21 after the surrogate pair of U+1F600; code point
    // order puts it first.
    EXPECT_EQ(JsonWriter::encode(map),
              QByteArray("{\"Z\":\"1\",\"a\":\"2\",\"\xEF\xBC\xA1\":\"3\",\"\xF0\x9F\x98\x80\":\"4\"}"));
}

TEST(JsonWriter, AnObjectMayKeepTheOrderItsKeysWereWrittenIn)
{
    JsonWriter w;
    w.beginObject(JsonWriter::KeyOrder::AsWritten);
    w.field("kind", qint64{1});
    w.key("due");
    w.beginObject(); // nested objects are sorted again
    w.field("b", qint64{2});
    EXPECT_THROW(w.field("a", qint64{3}), std::logic_error);

    JsonWriter ordered;
    ordered.beginObject(JsonWriter::KeyOrder::AsWritten);
    ordered.field("text", qint64{1});
    ordered.field("kind", qint64{2});
    ordered.endObject();
    EXPECT_EQ(ordered.take(), QByteArray(R"({"text":1,"kind":2})"));
}

TEST(JsonWriter, KeysThatEncodeAlikeDoNotMakeAMapUnwritable)
{
    // Lone surrogate halves both encode as "?".
    const QMap<QString, QString> map{{QString(QChar(0xD800)), QStringLiteral("first")},
                                     {QString(QChar(0xDC00)), QStringLiteral("second")}};
    EXPECT_EQ(JsonWriter::encode(map), QByteArray(R"({"?":"second"})"));
}
