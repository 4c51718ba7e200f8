/*
 * Derives all that the write-notes control shows from one Inputs value, keeping nothing between
 * calls. The order in of() matters: the disabled reason feeds the hint, and the hint feeds the
 * tooltip. Label and progress are chosen separately from the engine, model and draft inputs.
 */
#include "notes/WriteNotesState.h"

#include "PlatformTexts.h"
#include "engines/NotesModel.h"
#include "presentation/ByteCount.h"
#include "presentation/NotesDownloadText.h"

#include <algorithm>

namespace kolvi {

QString WriteNotesState::modelSize()
{
    return ByteCount::file(NotesModel::expectedBytes);
}

WriteNotesState WriteNotesState::of(const Inputs &in)
{
    using Model = NotesModelState::Kind;
    WriteNotesState state;
    const bool modelFailed = in.notesModel.is(Model::Failed);
    const bool starting = in.notesEngine.is(EngineState::Kind::Starting);

    // The first match wins: a meeting without turns asks for a transcript even while a recording
    // runs.
    if (!in.hasTurns)
        state.disabledReason = QStringLiteral("Needs a transcript first");
    else if (in.recording)
        state.disabledReason = QStringLiteral("Available after the recording");
    else if (in.busy)
        state.disabledReason = QStringLiteral("Available when the current task finishes");
    else if (starting)
        state.disabledReason = QStringLiteral("Starting the notes model. This takes about half a minute.");

    // A disabled reason outranks a model failure, so the label can read "Try again" while the hint
    // gives the reason and hintIsFailure stays false.
    if (state.disabledReason)
        state.hint = state.disabledReason;
    else if (modelFailed) {
        state.hint = in.notesModel.text();
        state.hintIsFailure = true;
    } else if (in.notesNeedDownload)
        state.hint = QStringLiteral("Downloads a ") + modelSize() + QStringLiteral(" notes model the first time");

    if (modelFailed)
        state.label = QStringLiteral("Try again");
    else if (starting)
        state.label = QStringLiteral("Starting\u2026");
    else if (in.hasDraft)
        state.label = QStringLiteral("Rewrite notes");
    else
        state.label = QStringLiteral("Write notes");

    state.tooltip = state.hint.value_or(platformText(PlatformText::DraftNotesLocally));

    // A quarter of the expected bytes gives 0.25; more bytes than expected stay at 1.0, which
    // keeps the bar within its range.
    if (in.notesModel.is(Model::Downloading))
        state.progress =
            std::min(double(in.notesModel.bytes()) / double(NotesModel::expectedBytes), 1.0);
    else if (in.notesModel.is(Model::Verifying))
        state.progress = 1.0;
    if (state.progress) {
        if (const std::optional<QString> detail = NotesDownloadText::detail(in.notesModel))
            state.progressDetail = *detail + QStringLiteral("\nYou can keep working; notes start when it finishes.");
    }
    return state;
}

} // namespace kolvi
