// Journeys through the application as the program builds it: what a user
// does with the window's menus and controls, and what they then see and
// what is on disk.

#include "JourneyFixture.h"

#include "PulseAudioAccess.h"
#include "engines/EngineState.h"
#include "presentation/SearchIndex.h"
#include "records/MeetingStatus.h"
#include "store/UndoManager.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWindow>

#include <algorithm>

using namespace kolvi;
using namespace kolvi::testing;
using Action = standin::SpeechEngineStandIn::Action;
using Page = AppRouter::Page;

namespace {

// A final result of the live transcript: the sentence, a word every 0.3
// seconds from `from`, all said by the engine's speaker 1.
Action completed(const QString &sentence, double from)
{
    QJsonArray words;
    const QStringList parts = sentence.split(u' ');
    for (qsizetype i = 0; i < parts.size(); ++i)
        words.append(QJsonObject{{QStringLiteral("word"), parts[i]},
                                 {QStringLiteral("start"), from + 0.3 * double(i)},
                                 {QStringLiteral("end"), from + 0.3 * double(i + 1)},
                                 {QStringLiteral("speaker"), 1}});
    const QJsonObject event{{QStringLiteral("type"), QStringLiteral("conversation.item.input_audio_transcription.completed")},
                            {QStringLiteral("transcript"), sentence},
                            {QStringLiteral("words"), words}};
    return Action::text(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

QStringList texts(const QList<TranscriptTurn> &turns)
{
    QStringList list;
    for (const TranscriptTurn &turn : turns)
        list.append(turn.text());
    return list;
}

// The nearest item above `item` (itself included) with this object name.
QQuickItem *enclosing(QQuickItem *item, const QString &name)
{
    while (item && item->objectName() != name)
        item = item->parentItem();
    return item;
}

} // namespace

// Record, stop, and on the meeting's page write notes: the notes server is
// one the application must start itself, which it may only once the
// recording has given the machine back.
TEST_F(Journey, RecordStopAndWriteNotesWithTheApplicationsOwnNotesServer)
{
    const QString sentence = QStringLiteral("We ship the beta on Friday.");
    standin::SpeechEngineStandIn::Script script;
    script.afterAudioBlock[2] = {completed(sentence, 0.0)};
    speech.setScript(script);
    const QString answer = fixture.temp.path() + QStringLiteral("/notes-answer.json");
    testfiles::writeFile(answer, R"({"items":[)"
                                 R"({"kind":"summary","text":"The beta ships on Friday.","owner":null,"due":null,)"
                                 R"("evidence":[{"source":"S1","quote":"We ship the beta on Friday."}]},)"
                                 R"({"kind":"action","text":"Ship the beta","owner":null,"due":null,)"
                                 R"("evidence":[{"source":"S1","quote":"ship the beta"}]}]})");
    fixture.behave(QStringLiteral("notes"), QStringLiteral("completion"), answer);
    launch({.engines = true, .sound = true});
    if (IsSkipped() || HasFatalFailure())
        return;

    // File ▸ New Recording: the live view, and the engine's final result
    // saved at once.
    QUuid id;
    recordFirstTurn(id);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(router().page(), Page::Meeting);
    EXPECT_TRUE(waitShown("liveView"));

    // File ▸ Stop Recording: the saved meeting's page.
    key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !store().busy() && store().meeting(id)->status == MeetingStatus::savedLive; }, 30'000))
        << store().meeting(id)->status.toStdString() << ": " << store().error().value_or(QString()).toStdString();
    ASSERT_TRUE(waitShown("savedMeeting"));
    EXPECT_TRUE(shownText("QQuickItem", sentence));

    // "Write notes": the application starts its own notes server, which
    // writes the draft.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("writeNotesButton") && shown("writeNotesButton")->isEnabled(); },
                                10'000));
    click(shown("writeNotesButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store().meeting(id)->generatedNotes || store().error(); }, 60'000));
    ASSERT_TRUE(store().meeting(id)->generatedNotes)
        << "error: " << store().error().value_or(QString()).toStdString() << "; hint: "
        << (shown("writeNotesHint") ? shown("writeNotesHint")->property("text").toString().toStdString() : "");
    EXPECT_EQ(program->shell().engines().notes(), EngineState::ready(false));
    EXPECT_EQ(fixture.dumps(QStringLiteral("notes")).size(), 1);

    // The draft is shown, and saved.
    ASSERT_TRUE(waitShown("summarySection"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownText("QQuickItem", QStringLiteral("The beta ships on Friday.")); }, 5000));
    EXPECT_TRUE(shownText("QQuickItem", QStringLiteral("Ship the beta")));
    const Meeting saved = onDisk(id);
    ASSERT_TRUE(saved.generatedNotes);
    EXPECT_EQ(saved.generatedNotes->items.size(), 2);
    EXPECT_EQ(saved.generatedNotes->items, store().meeting(id)->generatedNotes->items);
}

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

// Stop, then quit at once: the application ends only once the stop has saved
// the meeting with the live transcript's last words.
TEST_F(Journey, QuitRightAfterStopSavesTheWholeLiveTranscript)
{
    standin::SpeechEngineStandIn::Script script;
    script.afterAudioBlock[2] = {completed(QStringLiteral("Here is the first part."), 0.0)};
    // The engine's last result comes a moment after the audio was committed.
    script.onCommit = {Action::wait(800ms), completed(QStringLiteral("And these are the last words."), 5.0),
                       Action::event("input_audio_buffer.committed")};
    speech.setScript(script);
    launch({.sound = true});
    if (IsSkipped() || HasFatalFailure())
        return;

    QUuid id;
    recordFirstTurn(id);
    if (HasFatalFailure())
        return;

    std::optional<Meeting> atEnd;
    atQuit = [&] { atEnd = onDisk(id); };
    key(Qt::Key_N, Qt::ControlModifier); // File ▸ Stop Recording
    key(Qt::Key_Q, Qt::ControlModifier); // and quit at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 60'000));
    ASSERT_TRUE(atEnd);
    EXPECT_EQ(atEnd->status, MeetingStatus::savedLive) << store().error().value_or(QString()).toStdString();
    EXPECT_EQ(texts(atEnd->turns),
              (QStringList{QStringLiteral("Here is the first part."), QStringLiteral("And these are the last words.")}));
    EXPECT_EQ(prompt->asked, 0);
}

// The first run's access step, with no input on the sound server: while the
// user is in another window the server gains one, and back in the
// application the microphone row says so.
TEST_F(Journey, TheAccessStepLooksAgainWhenTheUserComesBack)
{
    pulse = std::make_unique<fixtures::PrivatePulseServer>();
    if (!pulse->isRunning())
        GTEST_SKIP() << "No sound server for the test (pulseaudio is missing).";
    ASSERT_TRUE(fixtures::pactl(pulse->address(), {QStringLiteral("set-default-source"), QStringLiteral("spk.monitor")}));
    launch({.sound = true, .firstRun = true, .access = std::make_shared<PulseAudioAccess>(pulse->address())});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitShown("accessStep"));
    ASSERT_TRUE(waitShown("openMicrophoneSettings", 20s));
    EXPECT_FALSE(shown("continue")->isEnabled());

    // Another window takes the focus; meanwhile a headset comes.
    QWindow elsewhere;
    elsewhere.resize(200, 100);
    elsewhere.show();
    elsewhere.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    ASSERT_TRUE(fixtures::pactl(pulse->address(), {QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                                   QStringLiteral("source_name=headset")}));
    ASSERT_TRUE(fixtures::pactl(pulse->address(), {QStringLiteral("set-default-source"), QStringLiteral("headset")}));

    // Back in the application.
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    ASSERT_TRUE(waitShown("microphoneAllowed", 20s));
    EXPECT_FALSE(shown("openMicrophoneSettings"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("continue")->isEnabled(); }, 5000));
}

