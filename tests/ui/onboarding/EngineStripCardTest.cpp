// The engine strip's card for each model install and speech engine state.

#include "EngineStripCard.h"
#include "EngineStripModel.h"
#include "EnginesOff.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kolvi;
using Card = EngineStripCard;

namespace {

// Checks how one card is chosen from the model install, the speech engine and two flags about the
// computer's speed, and how the strip follows a supervisor. In the table a download or its failure
// comes before the engine's state, and the slow warning waits until the engine is ready; otherwise
// a status card tells how the engine stands. A row's inputs go to Card::choose and its remaining
// values are compared with the card. The last test checks that a change in the supervisor reaches
// EngineStripModel and is signalled.
struct CardCase {
    const char *name;
    ModelState models;
    EngineState speech;
    bool slow;
    // Read together with slow: true gives the title that transcripts will be slow, false the title
    // that the computer is too slow for live ones. Both share slowDetail.
    bool capable;
    Card::Kind kind;
    Card::Icon icon;
    QString title;
    QString detail;
    // Last and defaulted, so rows without a download leave it out and expect an empty amount.
    QString amount = {};
};

const QString downloadNote =
    QStringLiteral("One time only. Transcripts are made on this computer, so nothing you record is uploaded.");
const QString slowDetail = QStringLiteral("Recording works normally. Live transcripts need a faster processor and "
                                          "will fall behind here; the full transcript finishes after the meeting.");
// Expected for an engine that is starting, for one not yet checked, and by the strip before
// startSpeech() is called.
const QString starting = QStringLiteral("Starting the speech engine in the background");
const QString startingDetail = QStringLiteral("You can continue; recording works while it starts.");
const QString downloadFailure =
    QStringLiteral("The speech model didn't finish downloading. Check your internet connection and try again.");

class EngineStripCardChoice : public ::testing::TestWithParam<CardCase> {};

TEST_P(EngineStripCardChoice, ShowsOneCardWithItsTexts)
{
    const CardCase &c = GetParam();
    const Card card = Card::choose(c.models, c.speech, c.slow, c.capable);
    EXPECT_EQ(card.kind, c.kind);
    EXPECT_EQ(card.icon, c.icon);
    EXPECT_EQ(card.title, c.title);
    EXPECT_EQ(card.detail, c.detail);
    EXPECT_EQ(card.amount, c.amount);
}

// Several rows set inputs that would suit another card, to fix the order. AlmostDownloaded and
// SlowWhileStarting have slow set, yet show the download and the starting text. DownloadFailed
// shows the failure though the engine is ready. Ready has missing models and still reports the
// engine as ready. DidNotStart expects its bold tags back unchanged, so choose() does no escaping.
INSTANTIATE_TEST_SUITE_P(
    States, EngineStripCardChoice,
    ::testing::Values(
        CardCase{"HalfDownloaded", ModelState::downloading(0.5), EngineState::starting(), false, true,
                 Card::Kind::Download, Card::Icon::None, QStringLiteral("Downloading the speech model"),
                 downloadNote, QStringLiteral("403 of 807 MB")},
        CardCase{"AlmostDownloaded", ModelState::downloading(0.99), EngineState::starting(), true, true,
                 Card::Kind::Download, Card::Icon::None, QStringLiteral("Downloading the speech model"),
                 downloadNote, QStringLiteral("798 of 807 MB")},
        CardCase{"DownloadFailed", ModelState::failed(downloadFailure), EngineState::ready(false), true, true,
                 Card::Kind::Failure, Card::Icon::Attention, QStringLiteral("Speech model not downloaded"),
                 downloadFailure},
        CardCase{"SlowWhileStarting", ModelState::ready(), EngineState::starting(), true, true, Card::Kind::Status,
                 Card::Icon::Spinner, starting, startingDetail},
        CardCase{"SlowOnceReady", ModelState::ready(), EngineState::ready(false), true, true, Card::Kind::Slow,
                 Card::Icon::Tortoise, QStringLiteral("Transcripts will be slow on this computer"), slowDetail},
        CardCase{"SlowComputerAdopted", ModelState::notNeeded(), EngineState::ready(true), true, false,
                 Card::Kind::Slow, Card::Icon::Tortoise,
                 QStringLiteral("This computer is too slow for live transcripts"), slowDetail},
        CardCase{"Ready", ModelState::missing(), EngineState::ready(true), false, true, Card::Kind::Status,
                 Card::Icon::Ready, QStringLiteral("Speech engine ready"),
                 QStringLiteral("Live transcripts will work as soon as you record.")},
        CardCase{"FilesMissing", ModelState::notNeeded(),
                 EngineState::missing(QStringLiteral("Engine files weren't found. Choose the folder in Settings.")),
                 false, true, Card::Kind::Status, Card::Icon::Attention,
                 QStringLiteral("Speech engine files not found"),
                 QStringLiteral("Engine files weren't found. Choose the folder in Settings.")},
        CardCase{"DidNotStart", ModelState::ready(), EngineState::failed(QStringLiteral("<b>parvox</b> exited.")),
                 true, true, Card::Kind::Status, Card::Icon::Attention,
                 QStringLiteral("The speech engine didn't start"), QStringLiteral("<b>parvox</b> exited.")},
        CardCase{"NotCheckedYet", ModelState::notNeeded(), EngineState::unknown(), false, true, Card::Kind::Status,
                 Card::Icon::Spinner, starting, startingDetail},
        CardCase{"Off", ModelState::ready(), EngineState::stopped(), true, true, Card::Kind::Status,
                 Card::Icon::Attention, QStringLiteral("Speech engine is off"),
                 QStringLiteral("It starts with the app. You can also start it in Settings.")}),
    [](const ::testing::TestParamInfo<CardCase> &entry) { return std::string(entry.param.name); });

TEST(EngineStripCard, TheBarAndAmountFollowTheFraction)
{
    // Amounts are cut to whole megabytes, not rounded: 0.25 of 807 is 201.75 and shows 201, and
    // 0.001 gives 0.807 and shows 0. The table agrees, with 403.5 shown as 403.
    for (const auto &[fraction, amount] : {std::pair{0.0, "0 of 807 MB"}, std::pair{0.001, "0 of 807 MB"},
                                           std::pair{0.25, "201 of 807 MB"}, std::pair{1.0, "807 of 807 MB"}}) {
        const Card card = Card::choose(ModelState::downloading(fraction), EngineState::unknown(), false, true);
        EXPECT_EQ(card.amount, QString::fromUtf8(amount)) << fraction;
        // The card keeps the exact fraction, so the bar can move while the amount stays the same.
        EXPECT_DOUBLE_EQ(card.fraction, fraction);
    }
}

TEST(EngineStripModel, FollowsTheSupervisor)
{
    // Engines off: the speech start ends with the engine off, and the strip
    // says so.
    const auto engines = kolvi::testing::enginesOff();
    // The strip gets a plain pointer, so engines is declared first and destroyed last.
    EngineStripModel strip(engines.get());
    EXPECT_EQ(strip.title(), starting);

    // Attached before startSpeech() so that no change is missed. The check at the end asks for at
    // least one signal, not a count.
    QSignalSpy changed(&strip, &EngineStripModel::cardChanged);
    engines->startSpeech();
    ASSERT_TRUE(kolvi::testing::waitUntil([&] { return engines->speech().is(EngineState::Kind::Stopped); },
                                   std::chrono::seconds(10)));
    EXPECT_EQ(strip.title(), QStringLiteral("Speech engine is off"));
    EXPECT_EQ(strip.icon(), Card::Icon::Attention);
    EXPECT_FALSE(changed.isEmpty());
}

} // namespace
