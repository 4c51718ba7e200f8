#pragma once

#include "engines/EngineState.h"
#include "tray/TrayIconEngine.h"

#include <QList>
#include <QString>

#include <optional>

namespace kolvi {

// What the tray item shows, taken from the store, the engines and the updater.
struct TrayState {
    bool recording = false;
    bool busy = false;
    // The title of the meeting selected in the main window, when one is.
    std::optional<QString> selectedTitle;
    bool callMissing = false;
    EngineState speech;
    EngineState notes;
    bool canCheckForUpdates = false;
    // The running clock of the recording ("12:04").
    QString clock;
};

// One entry of the tray menu. Lines are inert and shown disabled.
struct TrayEntry {
    enum class Id {
        Record,
        MeetingTitle,
        CallMissing,
        SeparatorAfterRecording,
        Open,
        SeparatorAfterOpen,
        SpeechEngine,
        NotesEngine,
        SeparatorAfterEngines,
        Settings,
        CheckForUpdates,
        Quit,
    };
    enum class Kind { Action, Line, Separator };

    Id id;
    Kind kind;
    QString text;
    bool visible = true;
    bool enabled = true;
    QString shortcut; // shown beside the entry only

    friend bool operator==(const TrayEntry &, const TrayEntry &) = default;
};

// The word the tray menu gives an engine's state ("Ready", "Checking", …).
// They differ from the sidebar's engine rows on purpose.
QString trayStateWord(const EngineState &state);

// Every entry of the tray menu, in order, hidden ones included.
QList<TrayEntry> trayMenuFor(const TrayState &state, const QString &appName);

// The icon of the state: the idle mark, the record dot, or the warning
// while the call is not heard.
TrayIconState trayIconFor(const TrayState &state);

// The tooltip, which carries the running clock: a tray item has no text
// beside its icon.
QString trayToolTipFor(const TrayState &state, const QString &appName);

} // namespace kolvi
