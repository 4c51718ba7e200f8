/*
 * Checks the wording for each state of the notes model download and the byte counts used in it. A
 * table runs each state through both the long detail text and the short sidebar text, and plain
 * tests cover German number format and the rounding of sizes. Numbers are written in ICU's default
 * locale, so a FixedLocale must be alive whenever a text is made.
 */
#include "FixedLocale.h"
#include "presentation/ByteCount.h"
#include "presentation/NotesDownloadText.h"

#include <gtest/gtest.h>

#include <optional>

using namespace kolvi;

namespace {

// A null pointer in the table means that no text is expected, which differs from an empty text.
std::optional<QString> text(const char *value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

struct DownloadCase {
    const char *name;
    NotesModelState state;
    const char *detail;
    const char *sidebar;
};

class NotesDownload : public ::testing::TestWithParam<DownloadCase> {
protected:
    // As a member of the fixture it is set before the test body runs and restored after it.
    kolvi::testing::FixedLocale locale{"en_US", "America/New_York"};
};

TEST_P(NotesDownload, WordsEachState)
{
    const NotesDownloadText words(GetParam().state);
    EXPECT_EQ(words.detail(), text(GetParam().detail));
    EXPECT_EQ(words.sidebar(), text(GetParam().sidebar));
    // The static functions and the object's methods are two ways to the same text and must not
    // drift apart.
    EXPECT_EQ(NotesDownloadText::detail(GetParam().state), words.detail());
    EXPECT_EQ(NotesDownloadText::sidebar(GetParam().state), words.sidebar());
}

// The percentage is taken from the exact byte counts, not from the rounded sizes: 1180000000 of
// 2740937888 is 43.05, shown as 43. It is not capped at 100, so 4000000000 gives 145.
INSTANTIATE_TEST_SUITE_P(
    Table, NotesDownload,
    ::testing::Values(
        DownloadCase{"start", NotesModelState::downloading(0), "0 bytes of 2.74 GB \u00B7 only needed once",
                     "Downloading notes model 0%"},
        DownloadCase{"part", NotesModelState::downloading(1'180'000'000), "1.18 GB of 2.74 GB \u00B7 only needed once",
                     "Downloading notes model 43%"},
        // 99.99…% stays 99: the percentage is truncated, not rounded.
        DownloadCase{"almost", NotesModelState::downloading(2'740'937'887), "2.74 GB of 2.74 GB \u00B7 only needed once",
                     "Downloading notes model 99%"},
        DownloadCase{"whole", NotesModelState::downloading(2'740'937'888), "2.74 GB of 2.74 GB \u00B7 only needed once",
                     "Downloading notes model 100%"},
        // A server that sends more than the model is shown as it is.
        DownloadCase{"beyond", NotesModelState::downloading(4'000'000'000), "4 GB of 2.74 GB \u00B7 only needed once",
                     "Downloading notes model 145%"},
        DownloadCase{"verifying", NotesModelState::verifying(), "Checking the download", "Checking notes model"},
        DownloadCase{"failed", NotesModelState::failed(QStringLiteral("The notes model download was damaged.")), nullptr,
                     "Notes download stopped"},
        DownloadCase{"missing", NotesModelState::missing(), nullptr, nullptr},
        DownloadCase{"ready", NotesModelState::ready(), nullptr, nullptr},
        DownloadCase{"notNeeded", NotesModelState::notNeeded(), nullptr, nullptr}),
    [](const ::testing::TestParamInfo<DownloadCase> &param) { return std::string(param.param.name); });

TEST(NotesDownload, DetailWritesNumbersTheLocaleWay)
{
    // This plain test does not use the fixture class of the same name, so it has to set a locale
    // itself.
    kolvi::testing::FixedLocale locale{"de_DE", "Europe/Berlin"};
    EXPECT_EQ(NotesDownloadText(NotesModelState::downloading(1'180'000'000)).detail(),
              QStringLiteral("1,18 GB of 2,74 GB \u00B7 only needed once"));
    EXPECT_EQ(NotesDownloadText(NotesModelState::downloading(1'180'000'000)).sidebar(),
              QStringLiteral("Downloading notes model 43%"));
}

TEST(ByteCount, DecimalUnitsWithTheirDigits)
{
    kolvi::testing::FixedLocale locale{"en_US", "America/New_York"};
    struct Case {
        qint64 bytes;
        const char *text;
    };
    // KB has no decimals, MB at most one and larger units at most two, with trailing zeros
    // dropped. Halves round up, so 1250000 is 1.3 MB. Rounding can also move a size into the next
    // unit: 999500 would be 1000 KB and becomes 1 MB, while 999499 stays at 999 KB.
    for (const Case &c : {Case{1, "1 byte"}, Case{999, "999 bytes"}, Case{1000, "1 KB"}, Case{1499, "1 KB"},
                          Case{1500, "2 KB"}, Case{999'499, "999 KB"}, Case{999'500, "1 MB"},
                          Case{1'250'000, "1.3 MB"}, Case{20'000'000, "20 MB"}, Case{999'950'000, "1 GB"},
                          Case{3'240'000'000, "3.24 GB"}, Case{1'234'567'000'000'000, "1.23 PB"}}) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ByteCount::file(c.bytes), QString::fromUtf8(c.text));
    }
}

} // namespace
