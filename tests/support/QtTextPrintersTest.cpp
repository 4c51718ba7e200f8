// Qt's texts as a failed assertion shows them: quoted UTF-8, with what
// cannot be seen escaped.

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// A value and how a failure's message shows it.
template <class Value>
struct Shown {
    const char *what;
    Value value;
    std::string shown;
};

// Values go through PrintToString, the way GoogleTest renders them in its own messages, so a row
// passes only when the printer for its type is found and gives exactly the expected text. The
// trace names the row, since the rows share one assertion.
template <class Cases>
void expectShown(const Cases &cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(::testing::PrintToString(c.value), c.shown);
    }
}

TEST(QtTextPrinters, ATextIsQuotedUtf8WithWhatCannotBeSeenEscaped)
{
    const Shown<QString> texts[] = {
        {"a middle dot, a quote and a line feed", QStringLiteral("Meeting \u00B7 \"Q3\"\nnext"),
         "\"Meeting \u00B7 \\\"Q3\\\"\\nnext\""},
        {"tab, carriage return, backslash", QStringLiteral("a\tb\rc\\d"), "\"a\\tb\\rc\\\\d\""},
        {"empty", QString(), "\"\""},
        {"control characters", QStringLiteral("\u001B[0m\u007F\u0085"), "\"\\u001B[0m\\u007F\\u0085\""},
        {"format characters and a line separator", QStringLiteral("\uFEFFa\u200Bb\u2028"),
         "\"\\uFEFFa\\u200Bb\\u2028\""},
        {"a character beyond the first plane", QStringLiteral("\U0001F600 ok"), "\"\U0001F600 ok\""},
        {"a format character beyond the first plane", QStringLiteral("\U000E0001"), "\"\\U000E0001\""},
        {"unpaired surrogates", QString(QChar(0xD800)) + u'x' + QChar(0xDC00), "\"\\uD800x\\uDC00\""},
    };
    expectShown(texts);
    // QStringView has a printer of its own, so the same rows are held against it too.
    for (const Shown<QString> &c : texts) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(::testing::PrintToString(QStringView(c.value)), c.shown);
    }
    // Byte E9 is a whole character in Latin-1 and has to come out as the two UTF-8 bytes C3 A9,
    // not be copied as it is.
    EXPECT_EQ(::testing::PrintToString(QLatin1String("caf\xE9\n")), "\"caf\u00E9\\n\"");
}

TEST(QtTextPrinters, BytesShowTheirUtf8AsTextAndAnyOtherByteInHex)
{
    // The bytes of a broken sequence are escaped one by one: E2 80 lacks its third byte and gives
    // two escapes. The last row passes its length, as the constructor would otherwise stop at the
    // NUL.
    const Shown<QByteArray> bytes[] = {
        {"UTF-8 text", QByteArray("caf\xC3\xA9 \"x\"\n"), "\"caf\u00E9 \\\"x\\\"\\n\""},
        {"a byte that starts nothing", QByteArray("a\xFF"), "\"a\\xFF\""},
        {"an overlong sequence", QByteArray("\xC0\xAF"), "\"\\xC0\\xAF\""},
        {"a sequence cut short", QByteArray("\xE2\x80"), "\"\\xE2\\x80\""},
        {"an encoded surrogate", QByteArray("\xED\xA0\x80"), "\"\\xED\\xA0\\x80\""},
        {"a NUL and a control character", QByteArray("a\0\x1B", 3), "\"a\\u0000\\u001B\""},
    };
    expectShown(bytes);
}

// The printers are the ones an assertion and a list use.
TEST(QtTextPrinters, AFailedComparisonAndAListShowTheText)
{
    // The macro looks for one substring in the failure's message, so each side of the comparison
    // takes a check of its own.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QStringLiteral("Meeting \u00B7 1"), QStringLiteral("Meeting\n1")),
                            "\"Meeting \u00B7 1\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QStringLiteral("Meeting \u00B7 1"), QStringLiteral("Meeting\n1")),
                            "\"Meeting\\n1\"");
    EXPECT_EQ(::testing::PrintToString(QStringList{QStringLiteral("a"), QStringLiteral("\u00B7")}),
              "{ \"a\", \"\u00B7\" }");
}

} // namespace
