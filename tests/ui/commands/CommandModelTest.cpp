#include "ViewModelFixture.h"

#include "commands/CommandModel.h"
#include "commands/UpdaterLink.h"
#include "store/UndoManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// An updater as the menus see it: two flags with change signals and a check.
class StandInUpdater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY changed)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY changed)

public:
    bool isAvailable() const { return available; }
    bool canCheckForUpdates() const { return canCheck; }
    // Both flags are stored before the signal goes out, so a listener that reads them while
    // handling it already sees the new values. One signal serves both properties.
    void set(bool value)
    {
        available = canCheck = value;
        Q_EMIT changed();
    }
    // Invokable, so it can be called by name through the meta-object. It counts the calls, which
    // lets a test see that one trigger starts one check.
    Q_INVOKABLE void checkForUpdates() { ++checks; }

    bool available = false;
    bool canCheck = false;
    int checks = 0;

Q_SIGNALS:
    void changed();
};

// Expects the id to be in the list, as there is no result for a missing one. The reference points
// into the list that was passed in, so it may be used just as long as that list lives.
const Command &find(const QList<Command> &commands, Command::Id id)
{
    return *std::find_if(commands.cbegin(), commands.cend(), [id](const Command &c) { return c.id == id; });
}

TEST(CommandsTest, TitlesAndEnabledStatesOverRecordingBusyAndUpdates)
{
    struct Case {
        bool recording, busy, canCheck;
        QString recordTitle;
        bool record, import;
    };
    const QString start = QStringLiteral("New Recording");
    const QString stop = QStringLiteral("Stop Recording");
    // The eight rows are all combinations of the three flags. Record is disabled by busy alone:
    // during a recording it is the stop command and stays enabled, busy or not. Import needs both
    // flags off. For example, busy without a recording gives a disabled "New Recording", while
    // busy with one gives an enabled "Stop Recording".
    const Case cases[] = {
        {false, false, false, start, true, true}, {false, false, true, start, true, true},
        {false, true, false, start, false, false}, {false, true, true, start, false, false},
        {true, false, false, stop, true, false},  {true, false, true, stop, true, false},
        {true, true, false, stop, true, false},   {true, true, true, stop, true, false},
    };
    using Id = Command::Id;
    for (const Case &c : cases) {
        // Names the combination in each failure message of this round. The leading colons are
        // needed because the using directives make a plain "testing" ambiguous with
        // kolvi::testing.
        SCOPED_TRACE(::testing::Message() << "recording " << c.recording << " busy " << c.busy << " updates "
                                          << c.canCheck);
        const QList<Command> commands = commandsFor(c.recording, c.busy, c.canCheck);
        EXPECT_EQ(find(commands, Id::Record).title, c.recordTitle);
        EXPECT_EQ(find(commands, Id::Record).enabled, c.record);
        EXPECT_EQ(find(commands, Id::ImportAudio).enabled, c.import);
        EXPECT_EQ(find(commands, Id::CheckForUpdates).enabled, c.canCheck);
        // These three depend on none of the flags, so they are checked in all eight rounds.
        for (const Id always : {Id::FindMeetings, Id::AllMeetings, Id::RecentlyDeleted})
            EXPECT_TRUE(find(commands, always).enabled);
    }
}

TEST(CommandsTest, ShortcutsUseControlAndTheMenusOfTheWindow)
{
    using Id = Command::Id;
    struct Case {
        Id id;
        QString menu, title, shortcut;
    };
    // Titles that end in an ellipsis use the single character U+2026, so three dots would not
    // match. Check for Updates is the one entry without a shortcut.
    const Case cases[] = {
        {Id::Record, QStringLiteral("File"), QStringLiteral("New Recording"), QStringLiteral("Ctrl+N")},
        {Id::ImportAudio, QStringLiteral("File"), QStringLiteral("Import Audio\u2026"), QStringLiteral("Ctrl+O")},
        {Id::Settings, QStringLiteral("File"), QStringLiteral("Settings\u2026"), QStringLiteral("Ctrl+,")},
        {Id::FindMeetings, QStringLiteral("Edit"), QStringLiteral("Find Meetings"), QStringLiteral("Ctrl+F")},
        {Id::AllMeetings, QStringLiteral("View"), QStringLiteral("All Meetings"), QStringLiteral("Ctrl+1")},
        {Id::RecentlyDeleted, QStringLiteral("View"), QStringLiteral("Recently Deleted"), QStringLiteral("Ctrl+2")},
        {Id::CheckForUpdates, QStringLiteral("Help"), QStringLiteral("Check for Updates\u2026"), QString()},
        {Id::Undo, QStringLiteral("Edit"), QStringLiteral("Undo"), QStringLiteral("Ctrl+Z")},
        {Id::Redo, QStringLiteral("Edit"), QStringLiteral("Redo"), QStringLiteral("Ctrl+Shift+Z")},
        {Id::Delete, QStringLiteral("Edit"), QStringLiteral("Delete"), QStringLiteral("Del")},
    };
    // All flags are off because the Record title depends on them: during a recording it would read
    // "Stop Recording" and not match the table.
    const QList<Command> commands = commandsFor(false, false, false);
    for (const Case &c : cases) {
        const Command &command = find(commands, c.id);
        EXPECT_EQ(command.menu, c.menu);
        EXPECT_EQ(command.title, c.title);
        EXPECT_EQ(command.shortcut, c.shortcut);
    }
}

class CommandModelTest : public ViewModelFixture {
protected:
    // Connects the recorders before it builds the model, so no request is missed. Call it once per
    // test: a second call would connect them again and note each request twice.
    std::unique_ptr<CommandModel> model(UpdaterLink &updater)
    {
        // The page each request finds when it is raised.
        QObject::connect(&router, &AppRouter::importingChanged, [this] {
            // The signal also tells of the flag going off; just the change to on is a request.
            if (router.importing())
                requests_.append({QStringLiteral("import"), router.page()});
        });
        // The slots run directly while the signal is raised, so the noted page is the one that was
        // current at that moment. A page switched after the request would be recorded as the old
        // page.
        QObject::connect(&router, &AppRouter::searchFocusRequestChanged,
                         [this] { requests_.append({QStringLiteral("search"), router.page()}); });
        return std::make_unique<CommandModel>(*store, router, *coordinator, updater);
    }
    QList<std::pair<QString, AppRouter::Page>> requests_;
    // A link with no updater behind it, for the tests that are not about updates.
    UpdaterLink noUpdater;
};

TEST_F(CommandModelTest, ImportAndFindShowTheLibraryBeforeTheirRequest)
{
    auto commands = model(noUpdater);
    for (const Command::Id id : {Command::Id::ImportAudio, Command::Id::FindMeetings, Command::Id::FindMeetings}) {
        // Moves away from the library before each command, so that the expected page cannot be
        // left over from the round before.
        router.setPage(AppRouter::Page::Meeting);
        commands->trigger(int(id));
    }
    // Every Find asks again.
    const QList<std::pair<QString, AppRouter::Page>> expected = {{QStringLiteral("import"), AppRouter::Page::Library},
                                                                 {QStringLiteral("search"), AppRouter::Page::Library},
                                                                 {QStringLiteral("search"), AppRouter::Page::Library}};
    EXPECT_EQ(requests_, expected);
    EXPECT_TRUE(router.importing());
    // The request is a counter and not a flag: a flag already set by the first Find would not
    // change at the second, and nobody would be told.
    EXPECT_EQ(router.searchFocusRequest(), 2);
    commands->trigger(int(Command::Id::RecentlyDeleted));
    EXPECT_EQ(router.page(), AppRouter::Page::Deleted);
    commands->trigger(int(Command::Id::AllMeetings));
    EXPECT_EQ(router.page(), AppRouter::Page::Library);
    // Settings open a window of their own: the page stays.
    int settings = 0;
    QObject::connect(commands.get(), &CommandModel::settingsRequested, [&settings] { ++settings; });
    commands->trigger(int(Command::Id::Settings));
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(router.page(), AppRouter::Page::Library);
}

// trigger() checks the enabled state itself and does not rely on the menu to hold the command
// back. Import begins by showing the library, so the unchanged page proves that not even its first
// step ran.
TEST_F(CommandModelTest, ADisabledCommandDoesNothing)
{
    auto commands = model(noUpdater);
    store->setRecording(true);
    router.setPage(AppRouter::Page::Meeting);
    commands->trigger(int(Command::Id::ImportAudio));
    EXPECT_FALSE(router.importing());
    EXPECT_EQ(router.page(), AppRouter::Page::Meeting);
}

TEST_F(CommandModelTest, RowsFollowTheStoreAndTheUpdater)
{
    StandInUpdater updater;
    UpdaterLink link(&updater);
    auto commands = model(link);
    QSignalSpy rowsChanged(commands.get(), &QAbstractItemModel::dataChanged);
    // Finds the row by its id, so the test does not depend on the order of the rows. A missing id
    // gives an invalid index, whose data reads as false or as empty text.
    const auto row = [&](Command::Id id) {
        for (int i = 0; i < commands->rowCount(); ++i) {
            const QModelIndex index = commands->index(i);
            if (index.data(CommandModel::IdRole).toInt() == int(id))
                return index;
        }
        return QModelIndex();
    };
    EXPECT_FALSE(row(Command::Id::CheckForUpdates).data(CommandModel::EnabledRole).toBool());
    updater.set(true);
    EXPECT_TRUE(row(Command::Id::CheckForUpdates).data(CommandModel::EnabledRole).toBool());
    commands->trigger(int(Command::Id::CheckForUpdates));
    EXPECT_EQ(updater.checks, 1);

    store->setRecording(true);
    EXPECT_EQ(row(Command::Id::Record).data(CommandModel::TitleRole).toString(), QStringLiteral("Stop Recording"));
    EXPECT_FALSE(row(Command::Id::ImportAudio).data(CommandModel::EnabledRole).toBool());
    // Checks that views were told at all; how many notices the changes are split into is left
    // open.
    EXPECT_FALSE(rowsChanged.isEmpty());

    // Without an updater, no check can start.
    EXPECT_FALSE(noUpdater.canCheckForUpdates());
    EXPECT_FALSE(noUpdater.isAvailable());
}

} // namespace


// Edit's Undo and Redo run the window's undo history and are named after its
// next actions; with nothing to undo or redo they are disabled. Delete asks
// the window, and only while its page has something ticked.
TEST_F(CommandModelTest, UndoRedoAndDeleteFollowTheHistoryAndThePage)
{
    using Id = Command::Id;
    // Declared before the model, which keeps using it, so that it is destroyed after the model.
    UndoManager undo;
    // Built here and not by the fixture's helper, because that one passes no undo history.
    auto commands = std::make_unique<CommandModel>(*store, router, *coordinator, noUpdater, &undo);
    // Returns a copy of the command. The list from commands() is a temporary that ends with this
    // statement, so a reference into it would dangle.
    const auto command = [&](Id id) { return find(commands->commands(), id); };
    struct Expected {
        QString undoTitle;
        bool undoEnabled;
        QString redoTitle;
        bool redoEnabled;
    };
    const auto check = [&](const Expected &e) {
        EXPECT_EQ(command(Id::Undo).title, e.undoTitle);
        EXPECT_EQ(command(Id::Undo).enabled, e.undoEnabled);
        EXPECT_EQ(command(Id::Redo).title, e.redoTitle);
        EXPECT_EQ(command(Id::Redo).enabled, e.redoEnabled);
    };
    check({QStringLiteral("Undo"), false, QStringLiteral("Redo"), false});

    const QUuid id = store->create(QStringLiteral("Standup")).id;
    // The deletion is recorded in the same history that the model watches, under the name "Delete
    // Meeting". The menu title is the verb and that name: "Undo Delete Meeting".
    store->deleteMeetings({id}, &undo);
    check({QStringLiteral("Undo Delete Meeting"), true, QStringLiteral("Redo"), false});
    // Undoing moves the action to the other side: the meeting is back, Undo falls to its bare
    // disabled title, and Redo takes over the name. The redo below reverses all three.
    commands->trigger(int(Id::Undo));
    EXPECT_TRUE(store->meeting(id));
    check({QStringLiteral("Undo"), false, QStringLiteral("Redo Delete Meeting"), true});
    commands->trigger(int(Id::Redo));
    EXPECT_FALSE(store->meeting(id));
    check({QStringLiteral("Undo Delete Meeting"), true, QStringLiteral("Redo"), false});

    QSignalSpy asked(commands.get(), &CommandModel::deleteRequested);
    EXPECT_FALSE(command(Id::Delete).enabled);
    // Triggered while disabled, Delete must not reach the window; the same call after
    // setCanDelete(true) raises exactly one request.
    commands->trigger(int(Id::Delete));
    EXPECT_EQ(asked.count(), 0);
    commands->setCanDelete(true);
    EXPECT_TRUE(command(Id::Delete).enabled);
    commands->trigger(int(Id::Delete));
    EXPECT_EQ(asked.count(), 1);
}

#include "CommandModelTest.moc"
