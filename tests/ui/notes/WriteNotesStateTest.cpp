// The write-notes control's rules: why it is disabled, its hint, label and
// tooltip, and the progress bar that replaces it during the model download.

#include "../presentation/FixedLocale.h"
#include "notes/WriteNotesState.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kolvi;

namespace {

using Inputs = WriteNotesState::Inputs;

// Checks what WriteNotesState::of derives from one set of inputs. The baseline here has a
// transcript, a ready engine and a ready model; with() lets a lambda alter a fresh copy, so a
// table row spells out just what differs. The table covers the button, and a separate test takes
// one Inputs value through the model's download states. That test carries earlier changes forward,
// so its steps depend on their order.
Inputs ready()
{
    Inputs in;
    in.hasTurns = true;
    in.notesEngine = EngineState::ready(false);
    in.notesModel = NotesModelState::ready();
    return in;
}

// Tooltip of an enabled button without a hint. Where a row has a hint, the tooltip repeats it
// instead.
const char *const drafted = "Draft a summary, decisions and to-dos on this computer";

struct Case {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    Inputs inputs;
    const char *label;
    const char *reason; // null: enabled
    const char *hint;   // null: none
    // True just for a failure message on an enabled button; a disabled reason shown as the hint
    // leaves it false.
    bool hintIsFailure;
    const char *tooltip;
};

std::optional<QString> text(const char *value)
{
    // Null becomes an empty optional, which differs from an optional holding an empty string, so a
    // missing hint and a blank one do not compare equal.
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

Inputs with(std::function<void(Inputs &)> change)
{
    Inputs in = ready();
    change(in);
    return in;
}

class WriteNotesStates : public ::testing::TestWithParam<Case> {
protected:
    kolvi::testing::FixedLocale locale{"en_US", "UTC"};
};

TEST_P(WriteNotesStates, LabelReasonHintAndTooltip)
{
    const Case &c = GetParam();
    const WriteNotesState state = WriteNotesState::of(c.inputs);
    EXPECT_EQ(state.label, QString::fromUtf8(c.label));
    EXPECT_EQ(state.disabledReason, text(c.reason));
    EXPECT_EQ(state.hint, text(c.hint));
    EXPECT_EQ(state.hintIsFailure, c.hintIsFailure);
    EXPECT_EQ(state.tooltip, QString::fromUtf8(c.tooltip));
}

// The rows also fix which rule wins when several apply. Recording sets busy as well and still
// expects the recording text. Starting and ModelFailed have a draft, yet their labels are not
// "Rewrite notes". ModelFailedWhileBusy keeps "Try again" although the button is disabled. Where a
// reason is given, hint and tooltip carry the same text.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteNotesStates,
    ::testing::Values(
        Case{"Ready", ready(), "Write notes", nullptr, nullptr, false, drafted},
        Case{"WithDraft", with([](Inputs &in) { in.hasDraft = true; }), "Rewrite notes", nullptr, nullptr, false,
             drafted},
        Case{"NoTurns", with([](Inputs &in) { in.hasTurns = false; }), "Write notes", "Needs a transcript first",
             "Needs a transcript first", false, "Needs a transcript first"},
        // The missing transcript comes before the recording.
        Case{"NoTurnsWhileRecording", with([](Inputs &in) { in.hasTurns = false; in.recording = true; }),
             "Write notes", "Needs a transcript first", "Needs a transcript first", false,
             "Needs a transcript first"},
        Case{"Recording", with([](Inputs &in) { in.recording = true; in.busy = true; }), "Write notes",
             "Available after the recording", "Available after the recording", false,
             "Available after the recording"},
        Case{"Busy", with([](Inputs &in) { in.busy = true; }), "Write notes",
             "Available when the current task finishes", "Available when the current task finishes", false,
             "Available when the current task finishes"},
        Case{"Starting", with([](Inputs &in) { in.notesEngine = EngineState::starting(); in.hasDraft = true; }),
             "Starting\u2026", "Starting the notes model. This takes about half a minute.",
             "Starting the notes model. This takes about half a minute.", false,
             "Starting the notes model. This takes about half a minute."},
        // A failed download: "Try again" stays enabled with the failure as
        // its hint, drawn as a failure.
        Case{"ModelFailed", with([](Inputs &in) { in.notesModel = NotesModelState::failed(QStringLiteral("Disk full.")); in.hasDraft = true; }),
             "Try again", nullptr, "Disk full.", true, "Disk full."},
        // A disabled reason beats the failure message, which is then no
        // failure hint.
        Case{"ModelFailedWhileBusy",
             with([](Inputs &in) { in.notesModel = NotesModelState::failed(QStringLiteral("Disk full.")); in.busy = true; }),
             "Try again", "Available when the current task finishes", "Available when the current task finishes",
             false, "Available when the current task finishes"},
        Case{"NeedsDownload", with([](Inputs &in) { in.notesModel = NotesModelState::missing(); in.notesNeedDownload = true; }),
             "Write notes", nullptr, "Downloads a 2.74 GB notes model the first time", false,
             "Downloads a 2.74 GB notes model the first time"}),
    [](const ::testing::TestParamInfo<Case> &param) { return std::string(param.param.name); });

TEST(WriteNotesProgress, TheDownloadReplacesTheButtonWithItsFraction)
{
    kolvi::testing::FixedLocale locale{"en_US", "UTC"};
    Inputs in = ready();
    in.notesModel = NotesModelState::downloading(1'180'000'000);
    WriteNotesState state = WriteNotesState::of(in);
    ASSERT_TRUE(state.progress);
    // 1,180,000,000 / 0.4305 is about 2.741 billion bytes, the full size behind the fraction. The
    // rounded 2.74 billion would give 0.4307 and miss the tolerance of 0.0001.
    EXPECT_NEAR(*state.progress, 0.4305, 0.0001);
    EXPECT_EQ(state.progressDetail,
              QStringLiteral("1.18 GB of 2.74 GB \u00B7 only needed once\nYou can keep working; notes start when it "
                             "finishes."));

    // More bytes than the model holds fill the bar, no further.
    in.notesModel = NotesModelState::downloading(3'000'000'000);
    // 3.0 billion of about 2.741 billion would be 1.09 without the cap. An empty optional is not
    // equal to 1.0, so this also checks that the bar shows.
    EXPECT_EQ(WriteNotesState::of(in).progress, 1.0);

    // Checking the file shows a full bar and its own line.
    in.notesModel = NotesModelState::verifying();
    state = WriteNotesState::of(in);
    EXPECT_EQ(state.progress, 1.0);
    EXPECT_EQ(state.progressDetail,
              QStringLiteral("Checking the download\nYou can keep working; notes start when it finishes."));

    // The download shows even for a meeting whose button would be disabled.
    in.hasTurns = false;
    in.notesModel = NotesModelState::downloading(10);
    state = WriteNotesState::of(in);
    // Tests that a fraction is present, whatever its size: 10 bytes give a value close to zero.
    EXPECT_TRUE(state.progress);
    EXPECT_EQ(state.disabledReason, QStringLiteral("Needs a transcript first"));

    // Every other state shows the button.
    for (const NotesModelState &other : {NotesModelState::ready(), NotesModelState::missing(),
                                         NotesModelState::notNeeded(), NotesModelState::failed(QStringLiteral("x"))}) {
        in.notesModel = other;
        EXPECT_FALSE(WriteNotesState::of(in).progress) << other.describe().toStdString();
    }
}

} // namespace
