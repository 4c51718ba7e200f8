/*
 * Builds the menu rows from the current state and carries out the command behind a row. Change
 * signals from the store, the updater link and the undo history all lead to refresh(), which
 * computes a new list through current() and commandsFor() and compares it with m_commands row by
 * row. Views learn of the differences through dataChanged, and users of the items property through
 * itemsChanged. trigger() takes the same route before it acts, then hands the work to the router,
 * the recording coordinator, the updater link or the undo history, or emits a signal.
 */
#include "commands/CommandModel.h"

#include "AppRouter.h"
#include "commands/UpdaterLink.h"
#include "store/MeetingStore.h"
#include "store/RecordingCoordinator.h"
#include "store/UndoManager.h"

namespace kolvi {

// Returns the same ten rows in the same order for every input; only titles and enabled states
// vary. refresh() depends on this when it compares by row number, so a command that cannot run is
// disabled, not left out.
QList<Command> commandsFor(bool recording, bool busy, bool canCheckForUpdates, const EditState &edit)
{
    using Id = Command::Id;
    const QString file = QStringLiteral("File");
    const QString edits = QStringLiteral("Edit");
    const QString view = QStringLiteral("View");
    // An action with an empty name gives the bare verb, "Undo", without a trailing space. The item
    // is still enabled then, since that depends on the optional holding a value, not on its text.
    const auto named = [](const QString &verb, const std::optional<QString> &action) {
        return action && !action->isEmpty() ? verb + u' ' + *action : verb;
    };
    // With recording and busy both true, the record item is enabled and Import Audio is not; with
    // busy alone, both are disabled.
    return {
        {Id::Record, file, recording ? QStringLiteral("Stop Recording") : QStringLiteral("New Recording"),
         QStringLiteral("Ctrl+N"), recording || !busy},
        {Id::ImportAudio, file, QStringLiteral("Import Audio\u2026"), QStringLiteral("Ctrl+O"), !busy && !recording},
        {Id::Settings, file, QStringLiteral("Settings\u2026"), QStringLiteral("Ctrl+,"), true},
        {Id::Undo, edits, named(QStringLiteral("Undo"), edit.undo), QStringLiteral("Ctrl+Z"), edit.undo.has_value()},
        {Id::Redo, edits, named(QStringLiteral("Redo"), edit.redo), QStringLiteral("Ctrl+Shift+Z"),
         edit.redo.has_value()},
        {Id::Delete, edits, QStringLiteral("Delete"), QStringLiteral("Del"), edit.canDelete},
        {Id::FindMeetings, edits, QStringLiteral("Find Meetings"), QStringLiteral("Ctrl+F"), true},
        {Id::AllMeetings, view, QStringLiteral("All Meetings"), QStringLiteral("Ctrl+1"), true},
        {Id::RecentlyDeleted, view, QStringLiteral("Recently Deleted"), QStringLiteral("Ctrl+2"), true},
        {Id::CheckForUpdates, QStringLiteral("Help"), QStringLiteral("Check for Updates\u2026"), QString(),
         canCheckForUpdates},
    };
}

CommandModel::CommandModel(MeetingStore &store, AppRouter &router, RecordingCoordinator &recording,
                           UpdaterLink &updater, UndoManager *undoManager, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
    , m_router(router)
    , m_recording(recording)
    , m_updater(updater)
    , m_undoManager(undoManager)
{
    // Filled before the signals are connected, because refresh() indexes m_commands by the rows of
    // the new list and needs it at full length.
    m_commands = current();
    connect(&m_store, &MeetingStore::recordingChanged, this, &CommandModel::refresh);
    connect(&m_store, &MeetingStore::busyChanged, this, &CommandModel::refresh);
    connect(&m_updater, &UpdaterLink::changed, this, &CommandModel::refresh);
    if (undoManager)
        connect(undoManager, &UndoManager::changed, this, &CommandModel::refresh);
}

QList<Command> CommandModel::current() const
{
    EditState edit;
    if (m_undoManager) {
        if (m_undoManager->canUndo())
            edit.undo = m_undoManager->undoActionName();
        if (m_undoManager->canRedo())
            edit.redo = m_undoManager->redoActionName();
    }
    edit.canDelete = m_canDelete;
    return commandsFor(m_store.recording(), m_store.busy(), m_updater.canCheckForUpdates(), edit);
}

void CommandModel::setCanDelete(bool canDelete)
{
    if (canDelete == m_canDelete)
        return;
    // Stored before refresh(), since current() reads this member to decide whether Delete is
    // enabled.
    m_canDelete = canDelete;
    Q_EMIT canDeleteChanged();
    refresh();
}

void CommandModel::refresh()
{
    const QList<Command> next = current();
    bool changed = false;
    // The row count never changes, so no rows are inserted or removed and no model reset is
    // needed; views keep their indexes. Each row is stored before its signal, so a view that reads
    // back at once gets the new values.
    for (qsizetype row = 0; row < next.size(); ++row) {
        if (next[row] == m_commands[row])
            continue;
        m_commands[row] = next[row];
        changed = true;
        Q_EMIT dataChanged(index(int(row)), index(int(row)), {TitleRole, EnabledRole});
    }
    if (changed)
        Q_EMIT itemsChanged();
}

QVariantList CommandModel::items() const
{
    // The ids go out as plain integers, the form in which trigger() takes them back.
    QVariantList list;
    for (const Command &command : m_commands)
        list.append(QVariantMap{{QStringLiteral("commandId"), int(command.id)},
                                {QStringLiteral("menu"), command.menu},
                                {QStringLiteral("title"), command.title},
                                {QStringLiteral("shortcut"), command.shortcut},
                                {QStringLiteral("enabled"), command.enabled}});
    return list;
}

int CommandModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_commands.size());
}

QVariant CommandModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Command &command = m_commands[index.row()];
    switch (role) {
    case IdRole:
        return int(command.id);
    case MenuRole:
        return command.menu;
    case TitleRole:
    case Qt::DisplayRole:
        return command.title;
    case ShortcutRole:
        return command.shortcut;
    case EnabledRole:
        return command.enabled;
    default:
        return {};
    }
}

QHash<int, QByteArray> CommandModel::roleNames() const
{
    // These names match the keys of the maps in items(); keep both in step, so that a command
    // reads the same from either.
    return {{IdRole, "commandId"},
            {MenuRole, "menu"},
            {TitleRole, "title"},
            {ShortcutRole, "shortcut"},
            {EnabledRole, "enabled"}};
}

void CommandModel::trigger(int id)
{
    // The rows are recomputed before a command runs, so a shortcut pressed in
    // the same event as a change of the flags sees the new state.
    refresh();
    // Looked up by id, because rows are in menu order and ids are not: CheckForUpdates has the
    // first id, 0, but sits in the last row.
    const auto found = std::find_if(m_commands.cbegin(), m_commands.cend(),
                                    [id](const Command &command) { return int(command.id) == id; });
    // An unknown id and a disabled command both end here without effect, so callers need not test
    // the enabled state first.
    if (found == m_commands.cend() || !found->enabled)
        return;
    using Id = Command::Id;
    switch (found->id) {
    case Id::CheckForUpdates:
        m_updater.checkForUpdates();
        break;
    case Id::Record:
        m_recording.toggle();
        break;
    case Id::ImportAudio:
        // The page first, so that the chooser opens over the library.
        m_router.setPage(AppRouter::Page::Library);
        m_router.setImporting(true);
        break;
    case Id::FindMeetings:
        m_router.setPage(AppRouter::Page::Library);
        m_router.requestSearchFocus();
        break;
    case Id::AllMeetings:
        m_router.setPage(AppRouter::Page::Library);
        break;
    case Id::RecentlyDeleted:
        m_router.setPage(AppRouter::Page::Deleted);
        break;
    case Id::Settings:
        Q_EMIT settingsRequested();
        break;
    case Id::Undo:
        if (m_undoManager)
            m_undoManager->undo();
        break;
    case Id::Redo:
        if (m_undoManager)
            m_undoManager->redo();
        break;
    case Id::Delete:
        Q_EMIT deleteRequested();
        break;
    }
}

} // namespace kolvi
