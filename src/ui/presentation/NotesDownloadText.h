#pragma once

#include "engines/EngineState.h"

#include <QString>

#include <optional>

namespace kolvi {

// The wording of the notes model download: the detail line under the
// progress bar of the write-notes control and the notes step, and the
// sidebar's line. Both are absent in the states that show no download.
class NotesDownloadText {
public:
    explicit NotesDownloadText(NotesModelState state)
        : m_state(std::move(state))
    {
    }

    // "1.18 GB of 2.74 GB · only needed once" while downloading,
    // "Checking the download" while verifying.
    std::optional<QString> detail() const;
    // "Downloading notes model 43%" (the whole percentage of the model size,
    // truncated, not capped at 100), "Notes download stopped" after a
    // failure, "Checking notes model" while verifying.
    std::optional<QString> sidebar() const;

    const NotesModelState &state() const { return m_state; }

    // The same texts for a state given directly.
    static std::optional<QString> detail(const NotesModelState &state) { return NotesDownloadText(state).detail(); }
    static std::optional<QString> sidebar(const NotesModelState &state) { return NotesDownloadText(state).sidebar(); }

private:
    NotesModelState m_state;
};

} // namespace kolvi
