#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <optional>


namespace kolvi {

class AppRouter;
class MeetingStore;
class RecordingCoordinator;
class UndoManager;
class UpdaterLink;

// One item of the window's menus.
struct Command {
    enum class Id {
        CheckForUpdates,
        Record,
        ImportAudio,
        FindMeetings,
        AllMeetings,
        RecentlyDeleted,
        Settings,
        Undo,
        Redo,
        Delete
    };

    Id id;
    QString menu;     // "File", "Edit", "View" or "Help"
    QString title;
    QString shortcut; // a key sequence in portable text ("Ctrl+N"); empty for none
    bool enabled = true;

    friend bool operator==(const Command &, const Command &) = default;
};

// What the Edit menu's Undo, Redo and Delete find at a moment: the window's
// undo history (the names of its next actions; none when there is nothing to
// undo or redo) and whether the shown page has something to delete (ticked
// library rows).
struct EditState {
    std::optional<QString> undo;
    std::optional<QString> redo;
    bool canDelete = false;
};

// The commands as the menus show them, in menu order, for a moment when the
// store is (or is not) recording and busy and an update check can (or
// cannot) start. While recording the record item reads "Stop Recording" and
// stays enabled even when busy, so a recording can always be stopped. Undo
// and Redo are named after the action they would run ("Undo Delete
// Meeting") and disabled when there is none.
QList<Command> commandsFor(bool recording, bool busy, bool canCheckForUpdates, const EditState &edit = {});

// The menu commands of the main window with their shortcuts, as a list model
// for the window's menus and application-wide shortcuts. Its rows follow the
// store's recording and busy flags, the updater and the window's undo
// history; the actions go through the record toggle, the router (Import and
// Find set the library page first, then raise the router's request, which
// the main window answers) and the undo history. Delete asks the window
// (deleteRequested()), whose shown page says whether it has something to
// delete (canDelete).
//
// Text fields keep their own Undo, Redo and Delete keys: a focused field
// takes those shortcuts before the menus do.
class CommandModel : public QAbstractListModel {
    Q_OBJECT
    // The rows as maps {commandId, menu, title, shortcut, enabled}, for menus
    // that place each command by its id.
    Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged)
    // Set by the window: the shown page has ticked meetings to delete.
    Q_PROPERTY(bool canDelete READ canDelete WRITE setCanDelete NOTIFY canDeleteChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, MenuRole, TitleRole, ShortcutRole, EnabledRole };
    Q_ENUM(Role)

    // `undoManager` is the window's undo history (none: Undo and Redo stay
    // disabled). Not owned.
    CommandModel(MeetingStore &store, AppRouter &router, RecordingCoordinator &recording, UpdaterLink &updater,
                 UndoManager *undoManager = nullptr, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Command> &commands() const noexcept { return m_commands; }
    QVariantList items() const;

    // Runs the command with this id (a Command::Id) when it is enabled.
    Q_INVOKABLE void trigger(int id);

    bool canDelete() const noexcept { return m_canDelete; }
    void setCanDelete(bool canDelete);

Q_SIGNALS:
    void itemsChanged();
    void canDeleteChanged();
    // Edit ▸ Delete: the window deletes what its page has ticked.
    void deleteRequested();
    // "Settings…": the main window opens the settings window.
    void settingsRequested();

private:
    void refresh();
    QList<Command> current() const;

    MeetingStore &m_store;
    AppRouter &m_router;
    RecordingCoordinator &m_recording;
    UpdaterLink &m_updater;
    QPointer<UndoManager> m_undoManager;
    bool m_canDelete = false;
    QList<Command> m_commands;
};

} // namespace kolvi
