// Journeys through the application as the program builds it: what a user
// does with the window's menus and controls, and what they then see and
// what is on disk. The journeys that record are in JourneySoundTest.cpp.

#include "JourneyFixture.h"

#include "presentation/SearchIndex.h"
#include "records/MeetingStatus.h"
#include "store/UndoManager.h"

#include <QFileInfo>
#include <QWindow>

using namespace kolvi;
using namespace kolvi::testing;
using Page = AppRouter::Page;

namespace {

// The nearest item above `item` (itself included) with this object name.
QQuickItem *enclosing(QQuickItem *item, const QString &name)
{
    while (item && item->objectName() != name)
        item = item->parentItem();
    return item;
}

} // namespace

// File ▸ Import Audio… with a 44.1 kHz stereo file: the chooser answers, the
// meeting's page shows the transcript; the library's button asks again, and
// a cancelled or failing chooser leaves nothing behind but its word.
TEST_F(Journey, ImportAStereoFileThroughTheFileMenu)
{
    const QString source = fixture.temp.path() + QStringLiteral("/Quarterly review.wav");
    ASSERT_TRUE(fixtures::soxSynth(source, {QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("2")},
                                   {QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("440")}));
    speech.setBatchAnswer(standin::HttpResponse::json(
        R"({"text":"Welcome to the quarterly review","words":[)"
        R"({"word":"Welcome","start":0.1,"end":0.5,"speaker":1},{"word":"to","start":0.5,"end":0.6,"speaker":1},)"
        R"({"word":"the","start":0.6,"end":0.7,"speaker":1},{"word":"quarterly","start":0.7,"end":1.2,"speaker":1},)"
        R"({"word":"review","start":1.2,"end":1.6,"speaker":1}]})"));
    chooser->answers = {FileChooser::Answer::chosen(source)};
    launch({});
    if (HasFatalFailure())
        return;

    key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser->requests.size() == 1; }, 5000));
    const FileChooser::Request &asked = chooser->requests.first();
    ASSERT_EQ(asked.filters.size(), 2);
    EXPECT_EQ(asked.filters[0].name, QStringLiteral("Audio files"));
    for (const char *pattern : {"*.wav", "*.flac", "*.mp3", "*.m4a", "*.ogg"})
        EXPECT_TRUE(asked.filters[0].patterns.contains(QString::fromLatin1(pattern))) << pattern;
    EXPECT_EQ(asked.filters[1], (FileChooser::Filter{QStringLiteral("All files"), {QStringLiteral("*")}}));
    EXPECT_EQ(asked.parent.data(), static_cast<QWindow *>(window()));

    // The new meeting's page, with its transcript.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<Meeting> selected = store().selected();
            return !store().busy() && selected && selected->status == MeetingStatus::transcribed;
        },
        60'000))
        << store().error().value_or(QString()).toStdString();
    EXPECT_FALSE(router().importing());
    EXPECT_EQ(router().page(), Page::Meeting);
    const Meeting imported = *store().selected();
    EXPECT_EQ(imported.title, QStringLiteral("Quarterly review"));
    ASSERT_TRUE(waitShown("savedMeeting"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shownText("QQuickItem", QStringLiteral("Welcome to the quarterly review")); }, 5000));
    const fixtures::WavRecording wav =
        fixtures::readWav(MeetingRepository(root).directory(imported.id) + QStringLiteral("/imported.wav"));
    EXPECT_TRUE(wav.valid);
    EXPECT_EQ(wav.sampleRate, 16000u);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_NEAR(wav.seconds(), 2.0, 0.05);
    EXPECT_EQ(texts(onDisk(imported.id).turns), QStringList{QStringLiteral("Welcome to the quarterly review")});

    // The library's "Import audio": the user cancels.
    key(Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(waitShown("importAudioButton"));
    click(shown("importAudioButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser->requests.size() == 2 && !router().importing(); }, 5000));
    EXPECT_EQ(store().meetings().size(), 1);
    EXPECT_EQ(router().page(), Page::Library);

    // A chooser that cannot be shown says so in the error banner.
    const QString failure = QStringLiteral("The file chooser could not be shown.");
    chooser->answers = {FileChooser::Answer::failed(failure)};
    key(Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser->requests.size() == 3 && !router().importing(); }, 5000));
    EXPECT_EQ(store().error(), failure);
    ASSERT_TRUE(waitShown("errorBanner"));
    EXPECT_TRUE(shownText("QQuickItem", failure));
    EXPECT_EQ(store().meetings().size(), 1);
}

// A deletion undone from the Edit menu once its toast has gone, and a
// restore from Recently deleted undone the same way; the search field keeps
// its own Delete and Undo.
TEST_F(Journey, EditUndoBringsBackWhatTheToastNoLongerOffers)
{
    QUuid design, weekly;
    {
        MeetingStore::Options seed;
        seed.storageRoot = root;
        MeetingStore library(std::move(seed));
        design = library.create(QStringLiteral("Design review")).id;
        weekly = library.create(QStringLiteral("Weekly sync")).id;
    }
    launch({});
    if (HasFatalFailure())
        return;
    const MeetingRepository repository(root);
    const auto tick = [&](const QString &title) {
        QQuickItem *row = enclosing(shownText("QQuickItem", title), QStringLiteral("meetingRow"));
        ASSERT_TRUE(row);
        QQuickItem *box = findItem(row, QStringLiteral("checkbox"));
        ASSERT_TRUE(box);
        click(box);
        ASSERT_TRUE(waitShown("selectionBar"));
    };
    UndoManager &undo = *program->host().undoManager();

    // Nothing to undo yet: Edit ▸ Undo and Redo are there, disabled, and so
    // is Delete while nothing is ticked.
    for (const char *title : {"Undo", "Redo", "Delete"}) {
        QQuickItem *item = menuItem(QString::fromLatin1(title));
        ASSERT_TRUE(item) << title;
        EXPECT_FALSE(item->isEnabled()) << title;
    }

    // Tick "Design review" and choose Edit ▸ Delete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownText("QQuickItem", QStringLiteral("Design review")); }, 5000));
    tick(QStringLiteral("Design review"));
    QQuickItem *remove = menuItem(QStringLiteral("Delete"));
    ASSERT_TRUE(remove);
    EXPECT_TRUE(remove->isEnabled());
    choose(remove);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store().meeting(design); }, 5000));
    EXPECT_TRUE(QFileInfo::exists(repository.deletedDirectory(design)));
    ASSERT_TRUE(waitShown("undoToast"));
    EXPECT_TRUE(shownText("QQuickItem", QStringLiteral("Meeting moved to Recently deleted")));

    // The toast ends; Edit ▸ Undo still brings the meeting back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store().pendingUndo(); }, 20'000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown("undoToast"); }, 5000));
    QQuickItem *undoDeletion = menuItem(QStringLiteral("Undo Delete Meeting"));
    ASSERT_TRUE(undoDeletion);
    EXPECT_TRUE(undoDeletion->isEnabled());
    choose(undoDeletion);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store().meeting(design) != nullptr; }, 5000));
    EXPECT_TRUE(QFileInfo::exists(repository.directory(design) + QStringLiteral("/meeting.json")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownText("QQuickItem", QStringLiteral("Design review")); }, 5000));
    ASSERT_TRUE(menuItem(QStringLiteral("Redo Delete Meeting")));
    EXPECT_TRUE(menuItem(QStringLiteral("Redo Delete Meeting"))->isEnabled());

    // Deleted again with the Delete key, then restored from Recently
    // deleted: Edit ▸ Undo moves it back there.
    tick(QStringLiteral("Design review"));
    key(Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store().meeting(design); }, 5000));
    key(Qt::Key_2, Qt::ControlModifier);
    ASSERT_TRUE(waitShown("restoreButton"));
    click(shown("restoreButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store().meeting(design) != nullptr; }, 5000));
    EXPECT_TRUE(QFileInfo::exists(repository.directory(design) + QStringLiteral("/meeting.json")));
    // Its shortcut, Ctrl+Z.
    ASSERT_TRUE(menuItem(QStringLiteral("Undo Delete Meeting")));
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store().meeting(design); }, 5000));
    EXPECT_TRUE(QFileInfo::exists(repository.deletedDirectory(design)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("restoreButton") != nullptr; }, 5000));

    // In the search field, Delete and Undo edit the text, even while a
    // meeting is ticked.
    key(Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownText("QQuickItem", QStringLiteral("Weekly sync")); }, 5000));
    tick(QStringLiteral("Weekly sync"));
    const QString undoBefore = undo.undoActionName();
    QQuickItem *search = shown("searchField");
    ASSERT_TRUE(search);
    click(search);
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->hasActiveFocus(); }, 5000));
    for (const char letter : {'x', 'y', 'z'})
        QTest::keyClick(window(), letter);
    key(Qt::Key_Home);
    key(Qt::Key_Delete);
    EXPECT_EQ(search->property("text").toString(), QStringLiteral("yz"));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(search->property("text").toString(), QStringLiteral("xyz"));
    EXPECT_TRUE(store().meeting(weekly));
    EXPECT_FALSE(store().meeting(design));
    EXPECT_EQ(undo.undoActionName(), undoBefore);
}

// A library larger than the search index makes on the spot: the program
// has its entries made once the window is up, with no search asking for
// them, and the search field then finds what the transcripts say.
TEST_F(Journey, TheSearchFieldFindsTheWordsOfALargeLibrary)
{
    QStringList kestrel;
    {
        const MeetingRepository repository(root);
        for (int i = 0; i < 40; ++i) {
            Meeting meeting(QStringLiteral("Sync %1").arg(i));
            meeting.createdAt = Timestamp(1000.0 + i);
            const bool says = i % 10 == 3;
            meeting.turns.append(TranscriptTurn(QUuid::createUuid(), 0, 1, QStringLiteral("Speaker 1"),
                                                says ? QStringLiteral("the Kestrel budget") : QStringLiteral("a quiet week")));
            repository.save(meeting);
            if (says)
                kestrel.append(meeting.title);
        }
    }
    launch({});
    if (HasFatalFailure())
        return;
    const SearchIndex &index = SearchIndex::shared();
    ASSERT_EQ(index.followed(), &store());
    ASSERT_TRUE(QTest::qWaitFor([&] { return index.complete() && !index.building(); }, 30'000));
    EXPECT_FALSE(index.buildsHeld());

    // The newest meeting heads the list; typing a word of the transcripts
    // leaves the meetings that say it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownText("QQuickItem", QStringLiteral("Sync 39")); }, 5000));
    QQuickItem *search = shown("searchField");
    ASSERT_TRUE(search);
    click(search);
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->hasActiveFocus(); }, 5000));
    for (const char letter : {'k', 'e', 's', 't', 'r', 'e', 'l'})
        QTest::keyClick(window(), letter);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shownText("QQuickItem", QStringLiteral("Sync 39")); }, 5000));
    for (const QString &title : kestrel)
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownText("QQuickItem", title) != nullptr; }, 5000)) << title.toStdString();
    const auto shownRows = [&] {
        const QList<QQuickItem *> rows = findItems(window()->contentItem(), QStringLiteral("meetingRow"));
        return std::count_if(rows.cbegin(), rows.cend(), [](const QQuickItem *row) { return row->isVisible(); });
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownRows() == kestrel.size(); }, 5000)) << shownRows();
}
