/*
 * Works out what the tray shows from one TrayState: the menu entries, the icon and the tooltip.
 * The functions keep nothing between calls and touch no widget, so TrayItem can call them on every
 * update and compare the results with what it showed last.
 */
#include "tray/TrayMenu.h"

#include "presentation/EngineStateWord.h"

namespace kolvi {
namespace {

QString callMissingLine(const QString &appName)
{
    return QStringLiteral("Not hearing the call. Open %1 for details.").arg(appName);
}

} // namespace

QString trayStateWord(const EngineState &state)
{
    return engineStateWord(state);
}

QList<TrayEntry> trayMenuFor(const TrayState &state, const QString &appName)
{
    using Id = TrayEntry::Id;
    using Kind = TrayEntry::Kind;
    // An action is always visible and at most greyed out.
    const auto action = [](Id id, QString text, bool enabled = true, QString shortcut = {}) {
        return TrayEntry{id, Kind::Action, std::move(text), true, enabled, std::move(shortcut)};
    };
    // A line only informs: it is disabled, so it cannot be chosen, and may be hidden.
    const auto line = [](Id id, QString text, bool visible = true) {
        return TrayEntry{id, Kind::Line, std::move(text), visible, false, {}};
    };
    const auto separator = [](Id id) { return TrayEntry{id, Kind::Separator, {}, true, true, {}}; };
    // While recording, the selected meeting's line carries the running clock.
    QString titleLine;
    // The title "Standup" with the clock text "04:12" gives "Standup · 04:12".
    if (state.selectedTitle)
        titleLine = *state.selectedTitle + QStringLiteral(" \u00B7 ") + state.clock;
    // The same twelve entries come back in the same order for every state, and only text, visible
    // and enabled vary, since TrayItem makes its actions once and finds them by id. Record stays
    // enabled during a recording even while busy, so that it can be stopped.
    return {
        action(Id::Record, state.recording ? QStringLiteral("Stop Recording") : QStringLiteral("New Recording"),
               state.recording || !state.busy),
        line(Id::MeetingTitle, titleLine, state.recording && state.selectedTitle.has_value()),
        line(Id::CallMissing, callMissingLine(appName), state.recording && state.callMissing),
        separator(Id::SeparatorAfterRecording),
        action(Id::Open, QStringLiteral("Open %1").arg(appName)),
        separator(Id::SeparatorAfterOpen),
        line(Id::SpeechEngine, QStringLiteral("Speech engine: ") + trayStateWord(state.speech)),
        line(Id::NotesEngine, QStringLiteral("Notes engine: ") + trayStateWord(state.notes)),
        separator(Id::SeparatorAfterEngines),
        action(Id::Settings, QStringLiteral("Settings\u2026")),
        action(Id::CheckForUpdates, QStringLiteral("Check for Updates\u2026"), state.canCheckForUpdates),
        action(Id::Quit, QStringLiteral("Quit %1").arg(appName), true, QStringLiteral("Ctrl+Q")),
    };
}

TrayIconState trayIconFor(const TrayState &state)
{
    if (!state.recording)
        return TrayIconState::Idle;
    // A missing call counts only during a recording; otherwise the icon is already idle above.
    return state.callMissing ? TrayIconState::CallMissing : TrayIconState::Recording;
}

QString trayToolTipFor(const TrayState &state, const QString &appName)
{
    if (!state.recording)
        return appName;
    // The clock is part of the text, so the tooltip changes with it; the warning goes on a second
    // line.
    QString tip = appName + QStringLiteral(" \u00B7 ") + state.clock;
    if (state.callMissing)
        tip += QLatin1Char('\n') + callMissingLine(appName);
    return tip;
}

} // namespace kolvi
