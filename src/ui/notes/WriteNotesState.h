#pragma once

#include "engines/EngineState.h"

#include <QString>

#include <optional>

namespace kolvi {

// What the write-notes control shows for one meeting: the button (label,
// why it is disabled, the hint beside it and the tooltip over the row) or,
// while the notes model is downloaded or checked, a progress bar in its
// place. A pure rule over the meeting and the two stores' published state.
struct WriteNotesState {
    struct Inputs {
        bool hasTurns = false;
        bool hasDraft = false;
        bool recording = false;
        bool busy = false;
        EngineState notesEngine;
        NotesModelState notesModel;
        bool notesNeedDownload = false;
    };

    QString label;
    // Nothing while the button can be pressed.
    std::optional<QString> disabledReason;
    std::optional<QString> hint;
    // The hint is the notes model's failure (drawn as a failure).
    bool hintIsFailure = false;
    QString tooltip;
    // Set while the progress bar replaces the button: the filled fraction
    // (0 to 1) and the text under the bar in the full-size form.
    std::optional<double> progress;
    std::optional<QString> progressDetail;

    static WriteNotesState of(const Inputs &inputs);

    // The notes model's size as a person reads it ("2.74 GB").
    static QString modelSize();
};

} // namespace kolvi
