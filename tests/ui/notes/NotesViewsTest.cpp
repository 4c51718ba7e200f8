// The notes views on the offscreen platform: the personal notes editor saves
// what is typed into the meeting it shows and never saves when the meeting
// it shows changes; the write-notes button drafts notes through the notes
// stand-in.

#include "QuickClicks.h"
#include "ChatCompletionsStandIn.h"
#include "FixedAppearanceSource.h"
#include "QmlModules.h"
#include "TestFiles.h"
#include "Theme.h"
#include "ViewModelFixture.h"
#include "base/Uuid.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// Loads the notes views into a QML window and drives them with key presses and clicks, so the
// bindings between editor, button and store are tested too. SetUp saves two meetings, builds the
// store and hands it to the window as an initial property. Both views bind to the window's
// meetingId, so setting that one property shows another meeting in each. Results are read from
// item properties, the store's signals and the record on disk. The last test loads a second
// window, with its own QML engine, for the Summary tab.
const char *const window = R"(
import QtQuick
import QtQuick.Controls
import Kolvi.Notes

ApplicationWindow {
    id: win
    required property var store
    required property var engines
    property string meetingId
    width: 900
    height: 700
    visible: true
    Column {
        PersonalNotes {
            width: 600
            height: 400
            store: win.store
            meetingId: win.meetingId
        }
        WriteNotesButton {
            objectName: "writer"
            store: win.store
            engines: win.engines
            meetingId: win.meetingId
        }
    }
}
)";

class NotesViewsTest : public ViewModelFixture {
protected:
    standin::ChatCompletionsStandIn server;
    Meeting first;
    Meeting second;
    // The store and the engines are inherited members. C++ destroys a derived class's members
    // first, so the views go before the objects they point to.
    QQmlApplicationEngine engine;
    FixedAppearanceSource appearance{false};
    // Owned by the QML engine, not by the fixture.
    QQuickWindow *root = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        first = saved(QStringLiteral("Design review"), 700'000'000);
        // Only this meeting gets a turn. The button can therefore draft notes for it but not for
        // the second one.
        first.turns = {TranscriptTurn(QUuid::createUuid(), 0, 5, QStringLiteral("Speaker 1"),
                                      QStringLiteral("We ship on Friday."))};
        first.notes = QStringLiteral("first");
        repository().save(first);
        second = saved(QStringLiteral("Customer call"), 700'000'100);
        second.notes = QStringLiteral("second");
        repository().save(second);
        MeetingStore::Options options = notesOptions(server.baseUrl());
        options.notesHealthURL = deadAddress();
        store = std::make_unique<MeetingStore>(std::move(options));
        engines = std::make_unique<EngineSupervisor>(EngineSupervisor::Options{});

        // Modules and theme are set up before loadData(), which resolves the imports and creates
        // the items at once.
        useQmlModules(engine);
        Theme::useAppearance(engine, &appearance);
        // The window declares store and engines as required properties. Without these values it
        // could not be created, and the list of root objects would be empty.
        engine.setInitialProperties({{QStringLiteral("store"), QVariant::fromValue(store.get())},
                                     {QStringLiteral("engines"), QVariant::fromValue(engines.get())},
                                     {QStringLiteral("meetingId"), uuidText(first.id)}});
        engine.loadData(window);
        ASSERT_FALSE(engine.rootObjects().isEmpty());
        root = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        ASSERT_TRUE(root);
        // Keys and clicks are sent to this window, so the tests wait until it is really shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(root));
    }

    // Searches the whole window by objectName and returns null when nothing matches, so callers
    // assert the result before using it.
    QQuickItem *item(const char *name) { return root->findChild<QQuickItem *>(QLatin1String(name)); }

    void click(QQuickItem *target)
    {
        clickItem(root, target);
    }

    // One key press per character, as typing does.
    void type(const char *text)
    {
        // Each character is a change of its own: typing " ok" gives three saves, not one.
        for (const char *c = text; *c; ++c)
            QTest::keyClick(root, *c);
    }

    // Gives the editor the focus and moves the cursor to the end, so typed text is appended:
    // "first" and " ok" make "first ok". Call it again after the editor's text was replaced,
    // because the cursor may then be elsewhere.
    QQuickItem *editor()
    {
        QQuickItem *found = item("personalNotesEditor");
        if (found) {
            found->forceActiveFocus();
            found->setProperty("cursorPosition", found->property("length"));
        }
        return found;
    }
};

TEST_F(NotesViewsTest, TypingSavesEachChangeIntoTheShownMeeting)
{
    QQuickItem *notes = editor();
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->property("text").toString(), QStringLiteral("first"));
    QSignalSpy changes(store.get(), &MeetingStore::meetingChanged);
    type(" ok");
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(onDisk(first.id).notes, QStringLiteral("first ok"));
    // Deleting is an edit like typing, and the shorter text is saved at once.
    QTest::keyClick(root, Qt::Key_Backspace);
    EXPECT_EQ(onDisk(first.id).notes, QStringLiteral("first o"));
    EXPECT_EQ(onDisk(second.id).notes, QStringLiteral("second"));
}

TEST_F(NotesViewsTest, ShowingAnotherMeetingSavesNothingAndTypingGoesThere)
{
    QQuickItem *notes = editor();
    ASSERT_TRUE(notes);
    QSignalSpy changes(store.get(), &MeetingStore::meetingChanged);
    // The bindings update during this call, so the editor can be checked without running the event
    // loop. The editor's text changes here just as it does when typing, yet that change must not
    // be saved.
    root->setProperty("meetingId", uuidText(second.id));
    EXPECT_EQ(notes->property("text").toString(), QStringLiteral("second"));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(store->meeting(first.id)->notes, QStringLiteral("first"));
    EXPECT_EQ(store->meeting(second.id)->notes, QStringLiteral("second"));

    // The text was replaced by "second", so the cursor is put at its end again before the "!" is
    // typed.
    editor();
    type("!");
    EXPECT_EQ(onDisk(second.id).notes, QStringLiteral("second!"));
    EXPECT_EQ(onDisk(first.id).notes, QStringLiteral("first"));

    // A change the store makes (a copied draft, a restored version) shows
    // in the editor without being saved again.
    changes.clear();
    // The one change counted is this call itself. A second one would mean the editor had saved the
    // text it was just given.
    store->setNotes(QStringLiteral("restored"), second.id);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(notes->property("text").toString(), QStringLiteral("restored"));
}

TEST_F(NotesViewsTest, ClearingTheNotesSavesTheEmptyTextAndShowsThePlaceholder)
{
    QQuickItem *notes = editor();
    ASSERT_TRUE(notes);
    // Select all, then delete: the text becomes empty in one step.
    QTest::keyClick(root, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(root, Qt::Key_Delete);
    // The empty text has to replace "first" in the record. Treating it as "nothing to save" would
    // bring the old notes back on the next load.
    EXPECT_EQ(onDisk(first.id).notes, QString());
    EXPECT_EQ(notes->property("placeholderText").toString(),
              QStringLiteral("Write anything. Your notes are saved separately and never overwritten."));
}

TEST_F(NotesViewsTest, TheWriteNotesButtonDraftsThroughTheNotesServer)
{
    store->setNotesRuntimeReady(true);
    QQuickItem *button = item("writeNotesButton");
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isEnabled());
    click(button);
    EXPECT_FALSE(button->isEnabled()); // the store is busy with it
    // A draft alone is not enough to go on, because the button stays disabled until the store is
    // idle as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->meeting(first.id)->generatedNotes.has_value() && !store->busy(); },
                                10000));
    EXPECT_FALSE(server.requests().isEmpty());
    EXPECT_TRUE(onDisk(first.id).generatedNotes.has_value());
    EXPECT_TRUE(button->isEnabled());
    // The label is read from the button's content item, the item that draws it.
    EXPECT_EQ(button->property("contentItem").value<QQuickItem *>()->property("text").toString(),
              QStringLiteral("Rewrite notes"));

    // A meeting without turns cannot be drafted.
    root->setProperty("meetingId", uuidText(second.id));
    // The runtime is still ready and the store idle, so the missing turns alone disable the
    // button. The hint below gives that reason.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_DOUBLE_EQ(button->opacity(), 0.45);
    EXPECT_EQ(item("writeNotesHint")->property("text").toString(), QStringLiteral("Needs a transcript first"));
}

// A new report of the same steps (the notes' progress) updates the rows in
// place: the same rows stay, so a spinner keeps turning and an open tooltip
// stays open.
TEST_F(NotesViewsTest, AProgressReportUpdatesTheStepsInPlace)
{
    // Notes are offered (a notes model to download), and they are being
    // written for the meeting: its tab shows the steps.
    engines->previewNotesDownload(QStringLiteral("missing"));
    // Modules and theme belong to one QML engine, so this second one needs its own setup.
    QQmlApplicationEngine steps;
    useQmlModules(steps);
    Theme::useAppearance(steps, &appearance);
    steps.setInitialProperties({{QStringLiteral("store"), QVariant::fromValue(store.get())},
                                {QStringLiteral("engines"), QVariant::fromValue(engines.get())},
                                {QStringLiteral("meetingId"), uuidText(first.id)}});
    steps.loadData(R"(
import QtQuick
import Kolvi.Notes

Window {
    id: win
    required property var store
    required property var engines
    required property string meetingId
    width: 800
    height: 600
    visible: true
    SummaryTab {
        width: 700
        store: win.store
        engines: win.engines
        meetingId: win.meetingId
    }
}
)");
    ASSERT_FALSE(steps.rootObjects().isEmpty());
    auto *shown = qobject_cast<QQuickWindow *>(steps.rootObjects().first());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    // Marks the meeting as being written without starting a generation. No real progress can then
    // mix with the reports sent below.
    store->setNotesMeetingID(first.id);
    // Searches the window anew on each call, so the result can be compared with the rows
    // remembered earlier.
    const auto rows = [&] { return findItems(shown->contentItem(), QStringLiteral("stepRow")); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows().size() == 3; }, 10'000));
    // A QPointer turns null when its row is destroyed. A plain pointer would dangle, and a new row
    // at the same address would look like the old one.
    QList<QPointer<QQuickItem>> before;
    for (QQuickItem *row : rows())
        before.append(row);
    QQuickItem *writing = rows().last();
    EXPECT_EQ(writing->property("stepState").toString(), QStringLiteral("working"));

    // The first report replaces the default detail, the second an earlier report; the rows must
    // survive both.
    for (const QString &progress : {QStringLiteral("Generating part 1 of 3\u2026"),
                                    QStringLiteral("Generating part 2 of 3\u2026")}) {
        SCOPED_TRACE(progress.toStdString());
        store->setNotesProgress(progress);
        // Gives the view time to rebuild its rows, if it were going to, before they are compared.
        QTest::qWait(50);
        ASSERT_EQ(rows().size(), before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            ASSERT_FALSE(before.at(i).isNull()) << "row " << i << " was made anew";
            EXPECT_EQ(rows().at(i), before.at(i).data());
        }
        // The row may be gone by the time this is polled, so the pointer is tested before the
        // detail is read.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return before.last() && before.last()->property("detail").toString() == progress; }, 10'000));
    }
    store->setNotesMeetingID(std::nullopt);
}

} // namespace
