#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariantList>


namespace kolvi {

class AppRouter;
class MeetingStore;
class RecordingCoordinator;
class UpdaterLink;

// One item of the window's menus.
struct Command {
    enum class Id { CheckForUpdates, Record, ImportAudio, FindMeetings, AllMeetings, RecentlyDeleted, Settings };

    Id id;
    QString menu;     // "File", "Edit", "View" or "Help"
    QString title;
    QString shortcut; // a key sequence in portable text ("Ctrl+N"); empty for none
    bool enabled = true;

    friend bool operator==(const Command &, const Command &) = default;
};

// The commands as the menus show them, in menu order, for a moment when the
// store is (or is not) recording and busy and an update check can (or
// cannot) start. While recording the record item reads "Stop Recording" and
// stays enabled even when busy, so a recording can always be stopped.
QList<Command> commandsFor(bool recording, bool busy, bool canCheckForUpdates);

// The menu commands of the main window with their shortcuts, as a list model
// for the window's menus and application-wide shortcuts. Its rows follow the
// store's recording and busy flags and the updater; the actions go through
// the record toggle and the router (Import and Find set the library page
// first, then raise the router's request, which the main window answers).
class CommandModel : public QAbstractListModel {
    Q_OBJECT
    // The rows as maps {commandId, menu, title, shortcut, enabled}, for menus
    // that place each command by its id.
    Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged)

public:
    enum Role { IdRole = Qt::UserRole + 1, MenuRole, TitleRole, ShortcutRole, EnabledRole };
    Q_ENUM(Role)

    CommandModel(MeetingStore &store, AppRouter &router, RecordingCoordinator &recording, UpdaterLink &updater,
                 QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<Command> &commands() const noexcept { return m_commands; }
    QVariantList items() const;

    // Runs the command with this id (a Command::Id) when it is enabled.
    Q_INVOKABLE void trigger(int id);

Q_SIGNALS:
    void itemsChanged();
    // "Settings…": the main window opens the settings window.
    void settingsRequested();

private:
    void refresh();

    MeetingStore &m_store;
    AppRouter &m_router;
    RecordingCoordinator &m_recording;
    UpdaterLink &m_updater;
    QList<Command> m_commands;
};

} // namespace kolvi
