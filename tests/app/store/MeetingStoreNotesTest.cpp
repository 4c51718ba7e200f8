/*
 * Tests how a meeting store drafts notes with a chat model, whose part a local server plays. A
 * test saves a meeting, opens a store pointed at the server, calls generateNotes and lets the
 * event loop run until idle holds, since the call returns before the draft is done. A standing
 * answer with a delay keeps a generation open long enough to cancel it or to change its meeting.
 */
#include "ChatCompletionsStandIn.h"
#include "RecordingFixture.h"
#include "TestFiles.h"
#include "WavFixtures.h"

#include "notes/NotesFailure.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace kolvi;
using namespace kolvi::testing;
using Answer = kolvi::standin::ChatCompletionsStandIn::Answer;

namespace {

const QString cancelledText = QStringLiteral("Notes generation cancelled. The previous draft was kept.");

class MeetingStoreNotes : public StoreFixture {
protected:
    standin::ChatCompletionsStandIn server;

    void SetUp() override { ASSERT_TRUE(server.listen()); }

    std::unique_ptr<MeetingStore> openNotes()
    {
        return std::make_unique<MeetingStore>(notesOptions(server.baseUrl()));
    }

    // A saved meeting with turns of about `length` characters each.
    Meeting withTurns(int count, int length = 20)
    {
        Meeting m(QStringLiteral("Weekly"));
        for (int i = 0; i < count; ++i) {
            QString text = QStringLiteral("We talked about item %1").arg(i);
            // The opening text already has 22 characters for a one-digit item, so the default
            // length of 20 adds nothing. For 1700, each pass adds 22 characters and the loop ends
            // at 1716.
            while (text.size() < length)
                text += QStringLiteral(" and the roadmap again");
            m.turns.append(TranscriptTurn(QUuid::createUuid(), i * 10.0, i * 10.0 + 9, QStringLiteral("Speaker 1"), text));
        }
        repository().save(m);
        return m;
    }

    int versions(const QUuid &id) const
    {
        // The history folder holds a file for each kept version; with no such folder the list is
        // empty and the count is 0.
        return int(QDir(repository().directory(id) + QStringLiteral("/history")).entryList(QDir::Files).size());
    }

    static bool idle(const MeetingStore &store)
    {
        // A generation is over once all four signs are back to rest; waiting for fewer could let a
        // test look at the result too early.
        return !store.busy() && !store.notesRunning() && !store.notesMeetingID()
            && store.notesProgress().isEmpty();
    }
};

} // namespace

TEST_F(MeetingStoreNotes, ProgressCountsThePartsOfThisGeneration)
{
    const Meeting m = withTurns(4, 1700); // two chunks: four passes
    auto store = openNotes();
    QStringList lines;
    // The progress is read inside the signal, so lines that later ones replace are kept too. The
    // last, empty one is the progress being cleared.
    QObject::connect(store.get(), &MeetingStore::notesProgressChanged,
                     [&] { lines.append(store->notesProgress()); });
    store->generateNotes(m.id);
    EXPECT_TRUE(store->busy());
    EXPECT_EQ(store->notesMeetingID(), m.id);
    ASSERT_TRUE(settle([&] { return idle(*store); }));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Starting local notes model\u2026"),
                                  QStringLiteral("Generating part 1 of 4\u2026"),
                                  QStringLiteral("Generating part 2 of 4\u2026"),
                                  QStringLiteral("Generating part 3 of 4\u2026"),
                                  QStringLiteral("Generating part 4 of 4\u2026"), QString()}));
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_TRUE(store->meeting(m.id)->generatedNotes);
    EXPECT_TRUE(onDisk(m.id).generatedNotes);
}

TEST_F(MeetingStoreNotes, AFirstDraftKeepsNoVersionALaterOneDoes)
{
    const Meeting m = withTurns(2);
    auto store = openNotes();
    store->generateNotes(m.id);
    ASSERT_TRUE(settle([&] { return idle(*store); }));
    ASSERT_TRUE(store->meeting(m.id)->generatedNotes);
    EXPECT_EQ(versions(m.id), 0);
    // The second run replaces an existing draft, so the old one is kept as a version; the first
    // run had nothing to keep.
    store->generateNotes(m.id);
    ASSERT_TRUE(settle([&] { return idle(*store); }));
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_EQ(versions(m.id), 1);
}

TEST_F(MeetingStoreNotes, CancelInFlightKeepsThePreviousDraft)
{
    const Meeting m = withTurns(2);
    auto store = openNotes();
    store->generateNotes(m.id);
    ASSERT_TRUE(settle([&] { return idle(*store); }));
    ASSERT_TRUE(store->meeting(m.id)->generatedNotes);
    const Timestamp first = store->meeting(m.id)->generatedNotes->createdAt;
    Answer slow;
    slow.delay = std::chrono::seconds(20);
    server.setStandingAnswer(slow);
    // Waiting for one request more than before makes sure that the cancel hits a request already
    // sent.
    const qsizetype before = server.requests().size();
    store->generateNotes(m.id);
    ASSERT_TRUE(settle([&] { return server.requests().size() > before; }));
    store->cancelNotes();
    // The limit of 5 seconds lies well below the answer's delay of 20, so the cancel has to end
    // the wait itself.
    ASSERT_TRUE(settle([&] { return idle(*store); }, std::chrono::seconds(5)));
    EXPECT_EQ(store->error(), cancelledText);
    ASSERT_TRUE(store->meeting(m.id)->generatedNotes);
    EXPECT_EQ(store->meeting(m.id)->generatedNotes->createdAt, first);
    // A version is kept when a new draft takes over, not when a generation merely starts.
    EXPECT_EQ(versions(m.id), 0);
}

TEST_F(MeetingStoreNotes, AnEditWhileTheModelWorksFailsAsChanged)
{
    const Meeting m = withTurns(2);
    Answer slow;
    slow.delay = std::chrono::milliseconds(300);
    server.setStandingAnswer(slow);
    auto store = openNotes();
    store->generateNotes(m.id);
    // The edit lands while the answer is held back for 300 ms, so the draft would rest on text
    // that has since changed, and it is dropped.
    store->editTurn(m.turns.first().id, QStringLiteral("changed"), m.id);
    ASSERT_TRUE(settle([&] { return idle(*store); }));
    EXPECT_EQ(store->error(), QStringLiteral("Notes generation failed: ") + NotesFailure::sourceChanged().message());
    EXPECT_FALSE(store->meeting(m.id)->generatedNotes);
}

TEST_F(MeetingStoreNotes, RefusalsAndTheTarget)
{
    const Meeting empty = withTurns(0);
    const Meeting full = withTurns(1);
    auto store = openNotes();
    // Each reason is tried alone: busy, then recording, then a meeting without turns. The flags
    // are cleared in between, so no refusal can hide behind another.
    store->setBusy(true);
    store->generateNotes(full.id);
    store->setBusy(false);
    store->setRecording(true);
    store->generateNotes(full.id);
    store->setRecording(false);
    store->generateNotes(empty.id);
    EXPECT_EQ(store->notesMeetingID(), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());
    // An unknown id drafts the selected meeting.
    store->setSelectedID(full.id);
    store->generateNotes(QUuid::createUuid());
    EXPECT_EQ(store->notesMeetingID(), full.id);
    ASSERT_TRUE(settle([&] { return idle(*store); }));
    EXPECT_TRUE(store->meeting(full.id)->generatedNotes);
}

TEST_F(MeetingStoreNotes, NotesRightAfterAStopWaitForSpeakerNaming)
{
    // Speaker 1 is loud in the microphone, Speaker 2 in the call.
    Meeting m(QStringLiteral("Call"));
    for (int i = 0; i < 6; ++i)
        m.turns.append(TranscriptTurn(QUuid::createUuid(), i, i + 1,
                                      i % 2 ? QStringLiteral("Speaker 2") : QStringLiteral("Speaker 1"),
                                      QStringLiteral("Point %1").arg(i)));
    repository().save(m);
    // Writes six seconds of 16 kHz sound with a 440 Hz tone in the even seconds for parity 0 and
    // in the odd ones for parity 1. Sample 20000 lies in second 1, so the tone runs there in
    // system.wav while microphone.wav is silent, which matches the turns of Speaker 2.
    const auto track = [&](const char *name, int parity) {
        std::vector<qint16> samples(6 * 16000);
        for (std::size_t s = 0; s < samples.size(); ++s)
            if (int(s / 16000) % 2 == parity)
                samples[s] = qint16(8000 * std::sin(2 * M_PI * 440 * double(s) / 16000));
        testfiles::writeFile(repository().directory(m.id) + u'/' + QString::fromUtf8(name),
                             fixtures::wavHeader(quint32(samples.size() * 2)) + fixtures::pcmBytes(samples));
    };
    track("microphone.wav", 0);
    track("system.wav", 1);
    Answer slow;
    slow.delay = std::chrono::milliseconds(300);
    server.setStandingAnswer(slow);
    auto store = openNotes();
    store->attributeSpeakers(m.id);
    // The notes are asked for without waiting for the naming. Both must succeed: the name is set,
    // the draft exists and no error is shown.
    store->generateNotes(m.id);
    ASSERT_TRUE(settle([&] { return idle(*store); }));
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_EQ(store->meeting(m.id)->speakerNames,
              (QMap<QString, QString>{{QStringLiteral("Speaker 1"), QStringLiteral("You")}}));
    EXPECT_TRUE(store->meeting(m.id)->generatedNotes);
}
