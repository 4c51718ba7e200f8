/*
 * Sends JSON text through JsonParser and copyJson() into a JsonWriter and compares the bytes that
 * come out, so key order, number form and escaping are checked together.
 */
#include "json/JsonCopy.h"
#include "json/JsonReader.h"
#include "json/JsonWriter.h"

#include <gtest/gtest.h>

using namespace kolvi;

namespace {

QByteArray copied(const QByteArray &json, JsonWriter::Style style = JsonWriter::Style::Compact, bool slashes = false)
{
    JsonParser parser;
    JsonWriter writer(style);
    // Set before the copy, since take() only hands out what copyJson() has already written.
    writer.setEscapeSlashes(slashes);
    copyJson(writer, parser.parse(json));
    return writer.take();
}

} // namespace

TEST(JsonCopy, WritesAnyValueAgainWithSortedKeys)
{
    // Keys sort by code point: Z (U+005A), z (U+007A), then é (U+00E9), whose escape comes out as
    // plain UTF-8.
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {R"({"b":1,"a":[true,null,"x"],"c":{"z":-0.5,"y":1e3}})", R"({"a":[true,null,"x"],"b":1,"c":{"y":1000,"z":-0.5}})"},
        {R"("bare")", R"("bare")"},
        {"null", "null"},
        {"18446744073709551615", "1.8446744073709552e+19"}, // beyond 64-bit integers: a double
        {R"({"k":1,"k":2})", R"({"k":1})"},                // a repeated key: the one a reader finds
        {R"({"\u00e9":1,"z":2,"Z":3})", R"({"Z":3,"z":2,"é":1})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(copied(c.in), QByteArray(c.out)) << c.in;
}

TEST(JsonCopy, PrettyOutputCanEscapeSlashes)
{
    EXPECT_EQ(copied(R"({"url":"https://x/y","n":[]})", JsonWriter::Style::Pretty, true),
              QByteArray("{\n  \"n\": [],\n  \"url\": \"https:\\/\\/x\\/y\"\n}\n"));
    EXPECT_EQ(copied(R"({"a/b":"c"})", JsonWriter::Style::Compact, false), QByteArray(R"({"a/b":"c"})"));
}
