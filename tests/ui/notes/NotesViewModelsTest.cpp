// The view models of the notes: personal notes saved into the meeting they
// show, the write-notes action against the notes stand-in, the Summary tab
// following the store, and the draft's two actions.

#include "ChatCompletionsStandIn.h"
#include "TestFiles.h"
#include "ViewModelFixture.h"
#include "base/Uuid.h"
#include "notes/NotesDraftModel.h"
#include "notes/PersonalNotesModel.h"
#include "notes/SummaryTabModel.h"
#include "notes/WriteNotesButtonModel.h"
#include "playback/AudioPlayback.h"
#include "playback/FakePlaybackBackend.h"
#include "notes/NoteGrounding.h"
#include "records/MeetingStatus.h"
#include "WavFixtures.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

class NotesViewModels : public ViewModelFixture {
protected:
    standin::ChatCompletionsStandIn server;
    Meeting first;
    Meeting second;

    void SetUp() override
    {
        // The server has to listen before its address goes into the options below. A fatal failure
        // here makes GoogleTest skip the test body, so no test runs without a store.
        ASSERT_TRUE(server.listen());
        first = withTurns(QStringLiteral("Design review"), 2);
        second = withTurns(QStringLiteral("Customer call"), 0);
        // withTurns() has already saved this meeting without notes, so the record is saved a
        // second time once they are set.
        second.notes = QStringLiteral("second's own notes");
        repository().save(second);
        MeetingStore::Options options = notesOptions(server.baseUrl());
        options.notesHealthURL = deadAddress();
        store = std::make_unique<MeetingStore>(std::move(options));
        engines = std::make_unique<EngineSupervisor>(EngineSupervisor::Options{});
        // Notes offered without engine files: the preview's state, with the
        // notes model still to download.
        engines->previewNotesDownload(QStringLiteral("missing"));
    }

    // Turn i runs from i * 10 to i * 10 + 9 seconds, so two turns cover 0-9 and 10-19. The meeting
    // is saved before it is returned, and a later change to the returned copy needs its own save.
    Meeting withTurns(const QString &title, int count)
    {
        Meeting m(title);
        m.audioFilename = QStringLiteral("meeting.wav");
        m.status = MeetingStatus::savedLive;
        for (int i = 0; i < count; ++i)
            m.turns.append(TranscriptTurn(QUuid::createUuid(), i * 10.0, i * 10.0 + 9, QStringLiteral("Speaker 1"),
                                          QStringLiteral("We agreed to ship on Friday %1").arg(i)));
        repository().save(m);
        return m;
    }

    // The model gets plain pointers to objects the fixture owns. A test that replaces the store
    // must do so before it calls this, as the draft test does.
    template <class Model>
    std::unique_ptr<Model> model(const Meeting &meeting)
    {
        auto made = std::make_unique<Model>();
        made->setStore(store.get());
        made->setEngines(engines.get());
        made->setMeetingId(uuidText(meeting.id));
        return made;
    }

    // Runs the event loop until the condition holds, and returns false after ms milliseconds.
    // Callers assert the result, since their next checks mean nothing after a timeout.
    static bool settle(const std::function<bool()> &done, int ms = 10000)
    {
        return QTest::qWaitFor(done, ms);
    }
};

TEST_F(NotesViewModels, EachEditSavesTheWholeTextIntoTheShownMeeting)
{
    auto notes = model<PersonalNotesModel>(first);
    store->setSelectedID(second.id); // the selection elsewhere does not matter
    // Created after the selection changed, so the count of 2 comes from the two edits alone.
    QSignalSpy changes(store.get(), &MeetingStore::meetingChanged);
    // Leading spaces and trailing blank lines are part of the text. If a save trimmed them, the
    // record would no longer start with two spaces.
    notes->edit(QStringLiteral("  one\n\n"));
    notes->edit(QStringLiteral("  one\n\ntwo"));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(onDisk(first.id).notes, QStringLiteral("  one\n\ntwo"));
    EXPECT_EQ(onDisk(second.id).notes, QStringLiteral("second's own notes"));
    EXPECT_EQ(notes->text(), QStringLiteral("  one\n\ntwo"));
    EXPECT_EQ(notes->statusText(), QStringLiteral("Saved on this computer."));
}

TEST_F(NotesViewModels, AnotherMeetingsTextIsAReloadNotAnEdit)
{
    auto notes = model<PersonalNotesModel>(first);
    notes->edit(QStringLiteral("first's notes"));
    QSignalSpy texts(notes.get(), &PersonalNotesModel::textChanged);
    QSignalSpy changes(store.get(), &MeetingStore::meetingChanged);
    // The switch announces the new text once and saves nothing. A save at this moment could put
    // one meeting's text into the other's record.
    notes->setMeetingId(uuidText(second.id));
    EXPECT_EQ(texts.count(), 1);
    EXPECT_EQ(notes->text(), QStringLiteral("second's own notes"));
    // The editor hands back the text it was given: nothing is saved.
    notes->edit(notes->text());
    EXPECT_EQ(changes.count(), 0);
    // The next keystroke lands in the meeting now shown.
    notes->edit(QStringLiteral("second's own notes!"));
    EXPECT_EQ(onDisk(second.id).notes, QStringLiteral("second's own notes!"));
    EXPECT_EQ(onDisk(first.id).notes, QStringLiteral("first's notes"));
}

TEST_F(NotesViewModels, AFailedSaveShowsUntilTheNextSaveSucceeds)
{
    auto notes = model<PersonalNotesModel>(first);
    blockRecord(first.id);
    notes->edit(QStringLiteral("kept in memory"));
    // The failed save is reported as a state, and the typed text stays in the model so that it can
    // be saved later.
    EXPECT_TRUE(notes->saveFailed());
    EXPECT_EQ(notes->statusText(), QStringLiteral("Not saved yet \u00B7 retry saving from the banner above."));
    EXPECT_EQ(notes->text(), QStringLiteral("kept in memory"));
    // The block is a directory standing where the record file belongs, so it is removed as a
    // directory. After that the file can be written again.
    QDir(repository().directory(first.id) + QStringLiteral("/meeting.json")).removeRecursively();
    // The added full stop matters: handing back the same text counts as no edit and would not
    // save.
    notes->edit(QStringLiteral("kept in memory."));
    EXPECT_FALSE(notes->saveFailed());
    EXPECT_EQ(onDisk(first.id).notes, QStringLiteral("kept in memory."));
}

TEST_F(NotesViewModels, WithTheNotesServerAnsweringThePressGoesStraightToGeneration)
{
    auto button = model<WriteNotesButtonModel>(first);
    auto summary = model<SummaryTabModel>(first);
    store->setNotesRuntimeReady(true);
    ASSERT_TRUE(button->enabled());
    EXPECT_EQ(button->label(), QStringLiteral("Write notes"));
    QSignalSpy notesState(engines.get(), &EngineSupervisor::notesChanged);
    QStringList contents;
    QObject::connect(summary.get(), &SummaryTabModel::changed, [&] { contents.append(summary->content()); });

    // The checks that follow run before the event loop does, so the store must already be busy
    // when press() returns.
    button->press();
    // The store works for this meeting: the button waits, the tab shows
    // the steps with the notes row at work.
    EXPECT_FALSE(button->enabled());
    EXPECT_EQ(button->hint(), QStringLiteral("Available when the current task finishes"));
    EXPECT_EQ(summary->content(), QStringLiteral("steps"));
    // Both conditions are needed: the new label depends on the draft, and the button is enabled
    // again only when the store is idle.
    ASSERT_TRUE(settle([&] { return store->meeting(first.id)->generatedNotes.has_value() && !store->busy(); }));
    EXPECT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(notesState.count(), 0); // the engines were not asked to start anything
    EXPECT_EQ(summary->content(), QStringLiteral("draft"));
    EXPECT_EQ(button->label(), QStringLiteral("Rewrite notes"));
    EXPECT_TRUE(button->enabled());
}

TEST_F(NotesViewModels, CancelInTheStepsKeepsThePreviousState)
{
    auto summary = model<SummaryTabModel>(first);
    standin::ChatCompletionsStandIn::Answer slow;
    // Longer than the 10 seconds settle() waits, so the store can only become idle in time through
    // the cancel.
    slow.delay = std::chrono::seconds(20);
    server.setStandingAnswer(slow);
    store->generateNotes(first.id);
    ASSERT_EQ(summary->rows().size(), 3);
    EXPECT_EQ(summary->rows().last().title, QStringLiteral("Writing notes"));
    EXPECT_EQ(summary->rows().last().accessory, ProcessingSteps::Accessory::Cancel);
    // Waits until the request has reached the server, so the cancel interrupts an open request and
    // not one still to be sent.
    ASSERT_TRUE(settle([&] { return server.requests().size() > 0; }));
    summary->cancelNotes();
    ASSERT_TRUE(settle([&] { return !store->busy(); }));
    EXPECT_EQ(store->error(), QStringLiteral("Notes generation cancelled. The previous draft was kept."));
    // There was no draft before, so the tab stays on the steps and the last row offers writing
    // again in place of Cancel.
    EXPECT_EQ(summary->content(), QStringLiteral("steps"));
    EXPECT_EQ(summary->rows().last().title, QStringLiteral("Notes"));
    EXPECT_EQ(summary->rows().last().accessory, ProcessingSteps::Accessory::WriteNotes);
}

TEST_F(NotesViewModels, TheDraftPlaysItsMomentsAndCopiesItselfIntoTheNotes)
{
    Meeting m = *store->meeting(first.id);
    NoteItem decision;
    decision.kind = NoteItem::Kind::Decision;
    decision.text = QStringLiteral("Ship on Friday");
    decision.evidence = {{QStringLiteral("S2"), QStringLiteral("ship on Friday")}};
    // Same decision, but its quote names S9, which is not among the draft's sources. It stays in
    // the list and only loses its time.
    NoteItem unknown = decision;
    unknown.text = QStringLiteral("Unsupported");
    unknown.evidence = {{QStringLiteral("S9"), QStringLiteral("no such")}};
    // The hash is taken from this same meeting, so the draft starts out current. S2 points at the
    // second turn, 10 to 19 seconds, which gives the time 00:10 below.
    m.generatedNotes = GeneratedNotes(
        {decision, unknown}, {NoteSource{QStringLiteral("S2"), m.turns[1].id, 10, 19, QStringLiteral("Speaker 1"), {}}},
        NoteGrounding::hash(NoteGrounding::sources(m)), QStringLiteral("model"), 1);
    m.notes = QStringLiteral("mine");
    repository().save(m);
    const QString audio = repository().directory(first.id) + QStringLiteral("/meeting.wav");
    testfiles::writeFile(audio, fixtures::wavHeader(32'000) + QByteArray(32'000, '\0'));
    // The first store was built before this draft was saved. The new one reads the record with the
    // draft in it.
    store = open();

    auto backend = std::make_shared<FakePlaybackBackend>();
    // The back end must know the file before it is loaded. With a length of 60 seconds, both
    // moments played below, 10 and 40, lie inside it.
    backend->addFile(audio, 60.0);
    // Declared before the draft model, which keeps a pointer to it, so the model is destroyed
    // first.
    AudioPlayback playback(backend);
    playback.load(audio);
    auto draft = model<NotesDraftModel>(first);
    draft->setPlayback(&playback);
    EXPECT_FALSE(draft->stale());
    EXPECT_EQ(draft->headerText(), QStringLiteral("Draft written on this computer \u00B7 review before sharing"));
    ASSERT_EQ(draft->decisions().size(), 2);
    const QVariantMap shipped = draft->decisions()[0].toMap();
    EXPECT_EQ(shipped[QStringLiteral("time")].toString(), QStringLiteral("00:10"));
    EXPECT_EQ(shipped[QStringLiteral("quotes")].toStringList(),
              QStringList{QStringLiteral("\u201Cship on Friday\u201D  Speaker 1")});
    // A missing key and an empty string both compare equal to QString(), so this says only that no
    // time is shown.
    EXPECT_EQ(draft->decisions()[1].toMap()[QStringLiteral("time")].toString(), QString());
    ASSERT_TRUE(draft->timesEnabled());

    // A paused player starts at the moment; a playing one jumps and plays on.
    draft->play(10);
    EXPECT_TRUE(playback.playing());
    EXPECT_DOUBLE_EQ(playback.position(), 10);
    draft->play(40);
    EXPECT_TRUE(playback.playing());
    EXPECT_DOUBLE_EQ(playback.position(), 40);

    ASSERT_TRUE(draft->copyEnabled());
    draft->copyToNotes();
    EXPECT_EQ(onDisk(first.id).notes, QStringLiteral("mine\n\n") + m.generatedNotes->markdown());

    // Renaming the speaker outdates the draft: no time, no copy.
    store->nameSpeaker(QStringLiteral("Speaker 1"), QStringLiteral("Priya"), first.id);
    EXPECT_TRUE(draft->stale());
    EXPECT_FALSE(draft->timesEnabled());
    EXPECT_FALSE(draft->copyEnabled());
    EXPECT_EQ(draft->leftOut(), QString());
    // Quotes look up the speaker's name when they are read, so even an outdated draft shows the
    // new name.
    EXPECT_EQ(draft->decisions()[0].toMap()[QStringLiteral("quotes")].toStringList(),
              QStringList{QStringLiteral("\u201Cship on Friday\u201D  Priya")});
}

} // namespace
