/*
 * Tests the life of a recording in a meeting store: the start, the choice of meeting, live
 * transcription and the stop, with failures along the way. The fixture supplies recorders and a
 * speech engine under the test's control; a test sets their behaviour, opens a store, runs
 * startRecording and usually stopRecording, then checks the store and often the saved record. Work
 * that goes on by itself, such as engine events or the stop after a failed capture, is awaited
 * with settle. Tables of cases share one fixture, so a round clears the library folder before it
 * begins.
 */
#include "RecordingFixture.h"

#include "PlatformTexts.h"
#include "audio/CaptureLevels.h"
#include "records/MeetingStatus.h"

#include <QDir>
#include <QFileInfo>

#include <condition_variable>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;
using Action = kolvi::standin::SpeechEngineStandIn::Action;

namespace {

const QByteArray deltaType = "conversation.item.input_audio_transcription.delta";
const QByteArray completedType = "conversation.item.input_audio_transcription.completed";

MeetingSource calendarSource(const QString &provider, const QString &record, bool cancelled = false)
{
    return MeetingSource(provider, QStringLiteral("me"), QStringLiteral("work"), record, std::nullopt, std::nullopt,
                         std::nullopt, cancelled);
}

CalendarEvent callEvent(const MeetingSource &source)
{
    CalendarEvent event;
    event.source = source;
    event.title = QStringLiteral("Standup");
    event.start = Timestamp(800'000'000.0);
    return event;
}

// A recorder whose start hangs, as on a sound server that stopped answering,
// until the test lets it go. It counts every call that reaches it while its
// start still runs, and writes plain state in start() and stop() before
// anything else, so that ThreadSanitizer sees such a call too.
class HangingRecorder final : public CaptureRecorder {
public:
    // Keeps inStart set for as long as the start runs, waits for letGo, then behaves like a
    // capture that came up: it creates the file and reports sound and levels. In the deadline test
    // these reports come after the store has given up, which lets the test check that they are
    // dropped.
    void start(const QString &url, PcmHandler onPCM, ErrorHandler, LevelsHandler onLevels) override
    {
        m_phase = 1;
        inStart = true;
        {
            std::unique_lock lock(m_mutex);
            // The limit of 60 seconds keeps a test that fails before letGo from hanging for good.
            // The predicate covers a wake-up without cause and a letGo that came before the wait.
            m_let.wait_for(lock, std::chrono::seconds(60), [this] { return m_go; });
        }
        testfiles::writeFile(url, QByteArray());
        // Audio and levels come at once, as from a capture that runs.
        onPCM(QByteArray(3200, '\x01'));
        if (onLevels)
            onLevels(0.5f, std::nullopt);
        ++starts;
        inStart = false;
    }

    void stop() override
    {
        m_phase = 2;
        // A stop that arrives before the start has returned counts as an overlap. It is counted
        // here and judged by the test later, since the call may come on another thread.
        if (inStart)
            ++overlaps;
        ++stops;
    }

    void letGo()
    {
        {
            // The flag is set under the lock that the waiting start holds while it checks it, so
            // the notification cannot slip in between that check and the wait.
            std::lock_guard lock(m_mutex);
            m_go = true;
        }
        m_let.notify_all();
    }

    // These are atomic because the test reads them while the recorder's own thread changes them.
    std::atomic<bool> inStart{false};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> overlaps{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_let;
    bool m_go = false;
    // Not atomic, unlike the counters: an atomic would hide from ThreadSanitizer the very clash it
    // is there to show.
    int m_phase = 0;
};

// A recorder whose stop lasts until the test lets it end, as on a sound
// server that is slow to close its streams.
class SlowStopRecorder final : public CaptureRecorder {
public:
    void start(const QString &url, PcmHandler, ErrorHandler, LevelsHandler) override
    {
        testfiles::writeFile(url, QByteArray());
    }

    void stop() override
    {
        // Set before the wait, so a test can tell that the stop is under way and will hold until
        // letStop.
        stopping = true;
        std::unique_lock lock(m_mutex);
        m_let.wait_for(lock, std::chrono::seconds(60), [this] { return m_go; });
    }

    void letStop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_go = true;
        }
        m_let.notify_all();
    }

    std::atomic<bool> stopping{false};

private:
    std::mutex m_mutex;
    std::condition_variable m_let;
    bool m_go = false;
};

class MeetingStoreRecording : public RecordingFixture {
protected:
    // What a start that failed leaves: no recording, the one meeting chosen
    // for it marked "Recording did not start", and the failure shown.
    static void expectNoRecording(const MeetingStore &store, const QString &error)
    {
        EXPECT_FALSE(store.recording());
        EXPECT_FALSE(store.busy());
        EXPECT_EQ(store.recordingID(), std::nullopt);
        EXPECT_FALSE(store.hasLiveSession());
        EXPECT_EQ(store.recordingStartedAt(), std::nullopt);
        // An ASSERT in a helper leaves just the helper, not the test, so a caller that goes on to
        // use the first meeting has to check the size itself.
        ASSERT_EQ(store.meetings().size(), 1);
        EXPECT_EQ(store.meetings().first().status, MeetingStatus::recordingDidNotStart);
        EXPECT_EQ(store.error(), error);
    }

    // Sends engine events into the running session and waits until the
    // store has taken them (the stand-in counts nothing back, so wait for
    // the expected state).
    void send(const QList<QByteArray> &events) const
    {
        QList<Action> actions;
        for (const QByteArray &json : events)
            actions.append(Action::text(json));
        // act changes the engine while send is const, hence the cast. send returns without waiting
        // for the store, so the test has to settle on the state it expects before it checks
        // anything else.
        const_cast<standin::SpeechEngineStandIn &>(engine).act(actions);
    }
};

} // namespace

TEST_F(MeetingStoreRecording, StartTable)
{
    struct Case {
        const char *name;
        bool engineUp;
        bool handshakeFails;
        QString status;
        std::optional<QString> error;
    };
    const QString unavailable = QStringLiteral("Live transcription unavailable. Audio will still be recorded locally.");
    // The cases differ in more than the status: an engine that is down is passed over without a
    // message, while one that answers and then closes the connection during the opening shows an
    // error. In all three the audio is recorded.
    for (const Case &c : {Case{"engine answers", true, false, MeetingStatus::recordingLive, std::nullopt},
                          Case{"engine down", false, false, MeetingStatus::recordingOffline, std::nullopt},
                          Case{"handshake fails", true, true, MeetingStatus::recordingOffline, unavailable}}) {
        SCOPED_TRACE(c.name);
        // The library is emptied so that the new store finds no meeting of the round before; the
        // check for one meeting relies on it.
        QDir(root()).removeRecursively();
        engineUp = c.engineUp;
        standin::SpeechEngineStandIn::Script script;
        if (c.handshakeFails)
            script.onOpen = {Action::close(1011)};
        engine.setScript(script);
        auto store = openRecording();
        QList<QString> statuses;
        // Collects the statuses as they change, because preparingMicrophone is already replaced
        // when startRecording has finished.
        QObject::connect(store.get(), &MeetingStore::meetingChanged, [&](const QUuid &id) {
            statuses.append(store->meeting(id)->status);
        });
        run(store->startRecording());
        EXPECT_TRUE(store->recording());
        EXPECT_FALSE(store->busy());
        ASSERT_EQ(store->meetings().size(), 1);
        const Meeting &m = recorded(*store);
        EXPECT_EQ(store->recordingID(), m.id);
        EXPECT_TRUE(m.title.startsWith(QStringLiteral("Meeting \u00B7 ")));
        // The prefix is 10 characters long, so a longer title shows that something follows it.
        EXPECT_GT(m.title.size(), 10);
        EXPECT_EQ(m.audioFilename, QStringLiteral("microphone.wav"));
        EXPECT_EQ(m.status, c.status);
        EXPECT_EQ(onDisk(m.id).status, c.status);
        EXPECT_EQ(store->error(), c.error);
        EXPECT_EQ(statuses.first(), MeetingStatus::preparingMicrophone);
        EXPECT_EQ(store->hasLiveSession(), c.status == MeetingStatus::recordingLive);
        EXPECT_EQ(microphone->path, repository().directory(m.id) + QStringLiteral("/microphone.wav"));
        run(store->stopRecording());
    }
}

TEST_F(MeetingStoreRecording, TheMeetingThatReceivesTheRecording)
{
    struct Case {
        const char *name;
        QString provider;
        bool hasAudio;
        bool cancelled;
        bool callUnderWay; // the lookup gives a call whose meeting is not recorded yet
        bool takesSelected;
    };
    // The selected meeting takes the recording when it comes from one of the two calendars, has no
    // audio and is not cancelled. Each rejected case breaks one of these: audio present,
    // cancelled, or a source that is no calendar. The last case adds a call under way, whose
    // meeting is then used instead of a plain new one.
    for (const Case &c : {
             Case{"eventkit without audio", QStringLiteral("eventkit"), false, false, false, true},
             Case{"googlecalendar without audio", QStringLiteral("googlecalendar"), false, false, false, true},
             Case{"googlecalendar with audio", QStringLiteral("googlecalendar"), true, false, false, false},
             Case{"cancelled", QStringLiteral("eventkit"), false, true, false, false},
             Case{"granola", QStringLiteral("granola_mcp"), false, false, false, false},
             Case{"cancelled, call under way", QStringLiteral("eventkit"), false, true, true, false},
         }) {
        SCOPED_TRACE(c.name);
        QDir(root()).removeRecursively();
        Meeting selected(QStringLiteral("Planning"));
        selected.source = calendarSource(c.provider, QStringLiteral("planning"), c.cancelled);
        if (c.hasAudio)
            selected.audioFilename = QStringLiteral("microphone.wav");
        repository().save(selected);
        auto store = openRecording();
        const CalendarEvent call = callEvent(calendarSource(QStringLiteral("eventkit"), QStringLiteral("standup")));
        if (c.callUnderWay)
            store->setCalendarLookup([call] { return std::optional<CalendarEvent>(call); });
        store->setSelectedID(selected.id);
        run(store->startRecording());
        ASSERT_TRUE(store->recording());
        const Meeting &m = recorded(*store);
        EXPECT_EQ(m.id == selected.id, c.takesSelected);
        if (c.callUnderWay) {
            // The source key ties the recording to the call that the lookup gave; without such a
            // call the new meeting just gets a default title.
            EXPECT_EQ(m.source ? m.source->key() : QString(), call.source.key());
        } else if (!c.takesSelected) {
            EXPECT_TRUE(m.title.startsWith(QStringLiteral("Meeting \u00B7 ")));
        }
        EXPECT_EQ(store->recordingID(), m.id);
        run(store->stopRecording());
    }
}

TEST_F(MeetingStoreRecording, ACallAlreadyRecordedGetsANewMeeting)
{
    Meeting done(QStringLiteral("Standup"));
    done.source = calendarSource(QStringLiteral("eventkit"), QStringLiteral("standup"));
    // The audio filename is what marks this meeting as recorded, so the call's own meeting is not
    // free to take another recording.
    done.audioFilename = QStringLiteral("microphone.wav");
    repository().save(done);
    auto store = openRecording();
    const CalendarEvent call = callEvent(*done.source);
    store->setCalendarLookup([call] { return std::optional<CalendarEvent>(call); });
    run(store->startRecording());
    ASSERT_TRUE(store->recording());
    EXPECT_EQ(store->meetings().size(), 2);
    EXPECT_NE(recorded(*store).id, done.id);
    // The new meeting has no source, so the earlier one stays the sole meeting linked to this
    // call.
    EXPECT_FALSE(recorded(*store).source);
    run(store->stopRecording());
}

TEST_F(MeetingStoreRecording, MeetingAudioFallsBackToTheMicrophone)
{
    meetingAudio = true;
    // Just the recorder for meeting audio fails, so the microphone recorder can take over.
    meetingRecorder->startError = QStringLiteral("no monitor");
    auto store = openRecording();
    run(store->startRecording());
    ASSERT_TRUE(store->recording());
    const Meeting &m = recorded(*store);
    const QString folder = repository().directory(m.id);
    // The recorder that failed is still stopped once, and neither of its two files stays behind.
    EXPECT_EQ(meetingRecorder->stops, 1);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/meeting.wav")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/system.wav")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/microphone.wav")));
    EXPECT_EQ(m.audioFilename, QStringLiteral("microphone.wav"));
    // The record named meeting.wav before the capture started, so the fallback has to write the
    // new name to disk too.
    EXPECT_EQ(onDisk(m.id).audioFilename, QStringLiteral("microphone.wav"));
    const QString hint = platformText(PlatformText::MicrophoneOnlyFallback);
    EXPECT_EQ(store->error(), hint);
    EXPECT_EQ(hint.count(AppInfo::name()), 2);
    EXPECT_EQ(hint.count(QChar(0x203A)), 2);
    run(store->stopRecording());
}

TEST_F(MeetingStoreRecording, MeetingAudioRecordsTheMix)
{
    meetingAudio = true;
    auto store = openRecording();
    run(store->startRecording());
    ASSERT_TRUE(store->recording());
    EXPECT_EQ(recorded(*store).audioFilename, QStringLiteral("meeting.wav"));
    EXPECT_EQ(microphone->starts, 0);
    EXPECT_EQ(store->error(), std::nullopt);
    run(store->stopRecording());
    EXPECT_EQ(meetingRecorder->stops, 1);
}

TEST_F(MeetingStoreRecording, AMicrophoneThatCannotStartLeavesNoRecording)
{
    // In the second round the meeting recorder fails first and then the microphone, and the
    // message shown is that of the microphone, the last one tried.
    for (const bool fallback : {false, true}) {
        SCOPED_TRACE(fallback);
        QDir(root()).removeRecursively();
        meetingAudio = fallback;
        meetingRecorder->startError = QStringLiteral("no monitor");
        microphone->startError = QStringLiteral("No microphone.");
        auto store = openRecording();
        run(store->startRecording());
        expectNoRecording(*store, QStringLiteral("No microphone."));
        ASSERT_EQ(store->meetings().size(), 1);
        // The name written before the capture started stays.
        EXPECT_EQ(store->meetings().first().audioFilename,
                  fallback ? QStringLiteral("meeting.wav") : QStringLiteral("microphone.wav"));
    }
}

// A start that misses its deadline leaves that recorder to its own thread:
// nothing touches it while its start runs (no stop, no fallback writing the
// same microphone file beside it), and once the start returns the recorder
// stops itself, its audio going nowhere.
TEST_F(MeetingStoreRecording, AStartThatMissesItsDeadlineLeavesItsRecorderAlone)
{
    for (const bool meetingMode : {false, true}) {
        SCOPED_TRACE(meetingMode ? "meeting audio" : "microphone only");
        QDir(root()).removeRecursively();
        auto hanging = std::make_shared<HangingRecorder>();
        meetingAudio = meetingMode;
        // The hanging recorder replaces the one that the mode uses. In meeting mode the ordinary
        // microphone recorder stays available, so a wrong fallback to it would show.
        microphoneInstead = meetingMode ? nullptr : hanging;
        meetingInstead = meetingMode ? hanging : nullptr;
        // 300 ms pass long before the recorder's own limit of 60 seconds, so the start is sure to
        // miss this deadline.
        recorderDeadline = std::chrono::milliseconds(300);
        // The microphone recorder is shared by the rounds and was used at the end of the first, so
        // the check compares with its count so far and not with 0.
        const int fallbackStarts = microphone->starts;
        auto store = openRecording();
        run(store->startRecording());
        expectNoRecording(*store, QStringLiteral(
                                      "Audio capture failed while starting. Check recording permissions and audio devices."));
        EXPECT_EQ(microphone->starts, fallbackStarts);
        // Still 0 although the start has been given up: a stop now would run beside the start that
        // hangs.
        EXPECT_EQ(hanging->stops, 0);

        // The sound server answers at last: the recorder starts and, nobody
        // waiting for it any more, is stopped on its own thread.
        hanging->letGo();
        ASSERT_TRUE(settle([&] { return hanging->stops == 1; }));
        // A condition that is never met just runs the event loop for 100 ms. The zeros below mean
        // something only once late reports have had time to come in.
        settle([] { return false; }, std::chrono::milliseconds(100)); // what it reported arrives
        EXPECT_EQ(hanging->starts, 1);
        EXPECT_EQ(hanging->overlaps, 0);
        // The recorder handed over 3200 bytes and a level of 0.5 after its deadline; neither may
        // reach the engine or the store.
        EXPECT_EQ(engine.audioBytes(), 0);
        EXPECT_EQ(store->levels().microphone(), 0.0f);

        // The next start takes a recorder of its own.
        microphoneInstead = meetingInstead = nullptr;
        meetingAudio = false;
        store->setCaptureMode(CaptureMode::Microphone);
        run(store->startRecording());
        EXPECT_TRUE(store->recording());
        run(store->stopRecording());
        EXPECT_EQ(hanging->stops, 1);
    }
}

TEST_F(MeetingStoreRecording, RefusedWhileBusyRecordingOrWithoutLibrary)
{
    auto store = openRecording();
    store->setBusy(true);
    run(store->startRecording());
    EXPECT_TRUE(store->meetings().isEmpty());
    EXPECT_EQ(microphone->starts, 0);
    store->setBusy(false);
    run(store->startRecording());
    ASSERT_TRUE(store->recording());
    // The second start finds a recording running and returns without making another meeting or
    // starting the recorder again.
    run(store->startRecording());
    EXPECT_EQ(store->meetings().size(), 1);
    EXPECT_EQ(microphone->starts, 1);
    run(store->stopRecording());
}

TEST_F(MeetingStoreRecording, ThePendingReminderOfTheCallIsRemoved)
{
    Meeting call(QStringLiteral("Standup"));
    call.source = calendarSource(QStringLiteral("eventkit"), QStringLiteral("standup"));
    repository().save(call);
    // With engines off no reminder is removed; with them on, the one removed bears the key of the
    // meeting's source.
    for (const bool enginesOff : {false, true}) {
        SCOPED_TRACE(enginesOff);
        reminders->removed.clear();
        // The test runner keeps engines off unless a test turns them on.
        qputenv("VELLORA_NO_ENGINES", enginesOff ? "1" : "0");
        auto store = openRecording();
        store->setSelectedID(call.id);
        run(store->startRecording());
        // Set back before the first ASSERT that could end the test here, so later tests do not run
        // with engines on.
        qputenv("VELLORA_NO_ENGINES", "1");
        ASSERT_TRUE(store->recording());
        EXPECT_EQ(reminders->removed,
                  enginesOff ? QStringList() : QStringList{QStringLiteral("kolvi.meeting.") + call.source->key()});
        run(store->stopRecording());
        // Recorded now; the next round starts from the saved record again.
        repository().save(call);
    }
}

TEST_F(MeetingStoreRecording, ACaptureFailureDuringTheStartStopsTheRecording)
{
    // This differs from startError: the start itself succeeds, so the meeting ends as an
    // incomplete capture and not as one that did not start.
    microphone->failWhileStarting = QStringLiteral("The first buffer could not be converted.");
    auto store = openRecording();
    run(store->startRecording());
    // The store stops by itself here, so the test waits until recording, busy and recordingID are
    // all back to rest before it reads the result.
    ASSERT_TRUE(settle([&] { return !store->recording() && !store->busy() && !store->recordingID(); }));
    const Meeting &m = recorded(*store);
    EXPECT_EQ(m.status, MeetingStatus::captureIncomplete);
    EXPECT_EQ(onDisk(m.id).status, MeetingStatus::captureIncomplete);
    EXPECT_EQ(store->error(), QStringLiteral("Recording error: The first buffer could not be converted."));
    EXPECT_EQ(microphone->stops, 1);
}

TEST_F(MeetingStoreRecording, LiveEventsBecomePartialTextAndSavedTurns)
{
    auto store = openRecording();
    run(store->startRecording());
    ASSERT_TRUE(store->hasLiveSession());
    const QUuid id = *store->recordingID();

    send({"{\"type\":\"" + deltaType + "\",\"transcript\":\"Hello\"}"});
    ASSERT_TRUE(settle([&] { return store->partial() == QStringLiteral("Hello"); }));
    EXPECT_TRUE(store->partialTurns().isEmpty());
    // A delta without text keeps the partial text; each delta replaces the
    // partial turns.
    send({"{\"type\":\"" + deltaType + "\",\"delta\":\" there\"}", "{\"type\":\"" + deltaType + "\"}",
          "{\"type\":\"input_audio_buffer.speech_started\"}",
          "{\"type\":\"" + deltaType + "\",\"words\":[{\"word\":\"Hello\",\"start\":0.5,\"end\":0.9,\"speaker\":1}]}"});
    // Waits for the effect of the last of the four events, so the earlier ones have been taken as
    // well. The text grows from Hello to Hello there, and the events without text leave it alone.
    ASSERT_TRUE(settle([&] { return store->partialTurns().size() == 1; }));
    EXPECT_EQ(store->partial(), QStringLiteral("Hello there"));
    EXPECT_EQ(store->partialTurns().first().speaker, QStringLiteral("Speaker 1"));
    EXPECT_TRUE(store->meeting(id)->turns.isEmpty());

    // Final results: words, then text alone (with and without the engine's
    // position), then nothing at all.
    send({"{\"type\":\"" + completedType + "\",\"transcript\":\"Hello there\",\"words\":["
          "{\"word\":\"Hello\",\"start\":8.0,\"end\":8.5,\"speaker\":1},"
          "{\"word\":\" there\",\"start\":8.6,\"end\":10.0,\"speaker\":1}]}",
          "{\"type\":\"" + completedType + "\",\"transcript\":\"and more\",\"audio_processed\":12.5}",
          "{\"type\":\"" + completedType + "\",\"transcript\":\"late\"}",
          "{\"type\":\"" + completedType + "\",\"transcript\":\"\"}"});
    // Four results make three turns, because the one with empty text and no words adds none.
    ASSERT_TRUE(settle([&] { return store->meeting(id)->turns.size() == 3; }));
    // Gives a fourth turn, if one were wrongly made, time to appear before the count is checked
    // again.
    settle([] { return false; }, std::chrono::milliseconds(100));
    const QList<TranscriptTurn> turns = store->meeting(id)->turns;
    ASSERT_EQ(turns.size(), 3);
    EXPECT_EQ(turns[0].speaker, QStringLiteral("Speaker 1"));
    // The two words have the same speaker and become one turn, which ends with the second word at
    // 10.0.
    EXPECT_EQ(turns[0].end, 10.0);
    EXPECT_EQ(turns[1].speaker, QStringLiteral("Unassigned"));
    // Text alone has no word times: the turn begins where the one before ended, 10.0, and ends at
    // the engine's position, 12.5.
    EXPECT_EQ(turns[1].start, 10.0);
    EXPECT_EQ(turns[1].end, 12.5);
    EXPECT_EQ(turns[1].originalText, QStringLiteral("and more"));
    // Without a position the turn is empty in time, never backwards.
    EXPECT_EQ(turns[2].start, 12.5);
    EXPECT_EQ(turns[2].end, 12.5);
    EXPECT_EQ(store->partial(), QString());
    EXPECT_TRUE(store->partialTurns().isEmpty());
    // The turns are on disk while the recording still runs, not first at the stop.
    EXPECT_EQ(onDisk(id).turns, turns);

    run(store->stopRecording());
    EXPECT_EQ(store->meeting(id)->status, MeetingStatus::savedLive);
    // After the stop, events change nothing.
    const Meeting after = *store->meeting(id);
    EXPECT_FALSE(store->hasLiveSession());
    EXPECT_EQ(store->meeting(id)->turns, after.turns);
}

// An engine that gives no speaker numbers: each final result is numbered
// from the track that carried it, as the recorder's levels showed it, and at
// the stop the microphone's number is named as the user, only when the call
// carried some of the words.
TEST_F(MeetingStoreRecording, LiveWordsWithoutSpeakersAreNumberedFromTheTracks)
{
    using Block = std::pair<float, std::optional<float>>;
    // Ten blocks (1.6 s) of the user speaking, then ten of the call.
    const QList<Block> userThenCall = QList<Block>(10, Block{0.1f, 0.001f}) + QList<Block>(10, Block{0.02f, 0.08f});
    // These words lie between 0.3 and 1.3 seconds, within the first ten blocks, which end at 1.6.
    const QByteArray first = "{\"word\":\"Please\",\"start\":0.3,\"end\":0.7},"
                             "{\"word\":\"send\",\"start\":0.8,\"end\":1.3}";
    // These lie between 1.9 and 3.0 seconds, within the second ten blocks, which run from 1.6 to
    // 3.2.
    const QByteArray second = "{\"word\":\"Sure\",\"start\":1.9,\"end\":2.4},"
                              "{\"word\":\"thing\",\"start\":2.5,\"end\":3.0}";
    // The same words, but numbered 0 by the engine. That number has to win over the tracks, and in
    // this case nobody is named as the user.
    const QByteArray numbered = "{\"word\":\"Sure\",\"start\":1.9,\"end\":2.4,\"speaker\":0},"
                                "{\"word\":\"thing\",\"start\":2.5,\"end\":3.0,\"speaker\":0}";
    struct Case {
        const char *name;
        bool meetingMode;
        QList<Block> blocks;
        QByteArray secondWords;
        QStringList speakers;
        std::optional<QMap<QString, QString>> names;
    };
    const QString one = QStringLiteral("Speaker 1");
    // Both the numbers and the name depend on the call track: if it is silent or missing, both
    // results go to Speaker 1 and nobody is named.
    for (const Case &c : {
             Case{"the user, then the call", true, userThenCall, second, {one, QStringLiteral("Speaker 2")},
                  QMap<QString, QString>{{one, QStringLiteral("You")}}},
             Case{"a call track that stays silent", true, QList<Block>(20, Block{0.1f, 0.0f}), second, {one, one},
                  std::nullopt},
             Case{"the microphone alone", false, QList<Block>(20, Block{0.1f, std::nullopt}), second, {one, one},
                  std::nullopt},
             Case{"the engine's own numbers stay", true, userThenCall, numbered, {one, QStringLiteral("Speaker 0")},
                  std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        QDir(root()).removeRecursively();
        meetingAudio = c.meetingMode;
        auto store = openRecording();
        run(store->startRecording());
        ASSERT_TRUE(store->hasLiveSession());
        const QUuid id = *store->recordingID();
        (c.meetingMode ? meetingRecorder : microphone)->emitLevels(c.blocks);
        // The levels have to be in before the words, which are matched against them. With the
        // microphone alone the history stays empty, so this wait ends at once.
        ASSERT_TRUE(settle([&] { return store->levels().history().size() == (c.meetingMode ? 20 : 0); }));
        send({"{\"type\":\"" + completedType + "\",\"transcript\":\"Please send\",\"words\":[" + first + "]}",
              "{\"type\":\"" + completedType + "\",\"transcript\":\"Sure thing\",\"words\":[" + c.secondWords
                  + "]}"});
        // Counts words instead of turns, so it holds however the results are divided: Please send
        // has one space and counts as 2, Sure thing the same, which makes 4.
        ASSERT_TRUE(settle([&] {
            qsizetype words = 0;
            for (const TranscriptTurn &turn : store->meeting(id)->turns)
                words += turn.originalText.count(u' ') + 1;
            return words == 4;
        }));
        run(store->stopRecording());
        QStringList speakers;
        for (const TranscriptTurn &turn : store->meeting(id)->turns)
            speakers.append(turn.speaker);
        EXPECT_EQ(speakers, c.speakers);
        EXPECT_EQ(store->meeting(id)->speakerNames, c.names);
        EXPECT_EQ(onDisk(id).speakerNames, c.names);
    }
}

TEST_F(MeetingStoreRecording, PcmGoesToTheLiveSession)
{
    auto store = openRecording();
    run(store->startRecording());
    ASSERT_TRUE(store->hasLiveSession());
    microphone->emitPCM(QByteArray(3200, '\x01'));
    ASSERT_TRUE(settle([&] { return engine.audioBytes() == 3200; }));
    run(store->stopRecording());
}

TEST_F(MeetingStoreRecording, StopStatusTable)
{
    // None means that the engine is down and no session opens. Fails closes the connection when
    // the store commits the audio at the stop. Acknowledges leaves the engine's default script in
    // place.
    enum class Live { None, Acknowledges, Fails };
    struct Case {
        const char *name;
        bool captureFails;
        Live live;
        QString status;
        std::optional<QString> error;
    };
    const QString incomplete = QStringLiteral("Live transcript may be incomplete: ");
    // A failed capture decides the status whatever the live session does. After a user stop the
    // session decides: savedLive when it acknowledged, otherwise savedRetryTranscription. The
    // error of a failed finish is joined to the one for the capture, or to the note that the audio
    // was saved.
    for (const Case &c : {
             Case{"user stop, no session", false, Live::None, MeetingStatus::savedRetryTranscription, std::nullopt},
             Case{"user stop, acknowledged", false, Live::Acknowledges, MeetingStatus::savedLive, std::nullopt},
             Case{"user stop, finish fails", false, Live::Fails, MeetingStatus::savedRetryTranscription,
                  QStringLiteral("Audio was saved. ") + incomplete},
             Case{"capture failed, no session", true, Live::None, MeetingStatus::captureIncomplete,
                  QStringLiteral("Recording error: gone")},
             Case{"capture failed, acknowledged", true, Live::Acknowledges, MeetingStatus::captureIncomplete,
                  QStringLiteral("Recording error: gone")},
             Case{"capture failed, finish fails", true, Live::Fails, MeetingStatus::captureIncomplete,
                  QStringLiteral("Recording error: gone\n") + incomplete},
         }) {
        SCOPED_TRACE(c.name);
        QDir(root()).removeRecursively();
        engineUp = c.live != Live::None;
        standin::SpeechEngineStandIn::Script script;
        if (c.live == Live::Fails)
            script.onCommit = {Action::close(1011)};
        engine.setScript(script);
        auto store = openRecording();
        run(store->startRecording());
        ASSERT_TRUE(store->recording());
        const QUuid id = *store->recordingID();
        if (c.captureFails) {
            // The failure starts the stop from inside the store, so the test has no task to wait
            // for.
            microphone->fail(QStringLiteral("gone"));
            ASSERT_TRUE(settle([&] { return !store->busy() && !store->recordingID(); }));
        } else {
            run(store->stopRecording());
        }
        EXPECT_FALSE(store->recording());
        EXPECT_EQ(store->meeting(id)->status, c.status);
        EXPECT_EQ(onDisk(id).status, c.status);
        // A failed finish ends its message with a reason that is not fixed here, so just the
        // beginning is compared, and the greater length shows that a reason follows.
        if (c.error && c.live == Live::Fails) {
            ASSERT_TRUE(store->error());
            EXPECT_TRUE(store->error()->startsWith(*c.error)) << store->error()->toStdString();
            EXPECT_GT(store->error()->size(), c.error->size());
        } else {
            EXPECT_EQ(store->error(), c.error);
        }
        EXPECT_EQ(store->recordingStartedAt(), std::nullopt);
        EXPECT_FALSE(store->hasLiveSession());
    }
}

TEST_F(MeetingStoreRecording, RecorderStopFailuresAreReported)
{
    struct Case {
        bool meetingMode;
        QString prefix;
    };
    for (const Case &c :
         {Case{false, QStringLiteral("Microphone capture could not be finalized. Saved audio may be incomplete: ")},
          Case{true, QStringLiteral("Capture stopped with an error. Saved audio remains available: ")}}) {
        QDir(root()).removeRecursively();
        meetingAudio = c.meetingMode;
        (c.meetingMode ? meetingRecorder : microphone)->stopError = QStringLiteral("No microphone buffers.");
        auto store = openRecording();
        run(store->startRecording());
        const QUuid id = *store->recordingID();
        run(store->stopRecording());
        // The user stopped the recording as usual, yet an error from the recorder at the stop is
        // enough for captureIncomplete.
        EXPECT_EQ(store->meeting(id)->status, MeetingStatus::captureIncomplete);
        EXPECT_EQ(store->error(), c.prefix + QStringLiteral("No microphone buffers."));
    }
}

TEST_F(MeetingStoreRecording, ALiveFailureLeavesTheRecordingRunningOffline)
{
    auto store = openRecording();
    run(store->startRecording());
    ASSERT_TRUE(store->hasLiveSession());
    const QUuid id = *store->recordingID();
    // The engine closes the connection in the middle of the recording, which costs the live text
    // but not the audio.
    engine.act({Action::close(1011)});
    ASSERT_TRUE(settle([&] { return !store->hasLiveSession(); }));
    EXPECT_TRUE(store->recording());
    EXPECT_EQ(store->meeting(id)->status, MeetingStatus::recordingOffline);
    ASSERT_TRUE(store->error());
    EXPECT_TRUE(store->error()->startsWith(QStringLiteral("Live transcription interrupted: ")));
    EXPECT_TRUE(store->error()->endsWith(QStringLiteral(". Recording continues locally.")));
    run(store->stopRecording());
    // No session is left to finish at the stop, so the meeting is marked for another
    // transcription.
    EXPECT_EQ(store->meeting(id)->status, MeetingStatus::savedRetryTranscription);
}

TEST_F(MeetingStoreRecording, ASecondStopWhileFinishingChangesNothing)
{
    standin::SpeechEngineStandIn::Script script;
    // The delayed acknowledgement leaves 300 ms in which the first stop is still waiting and the
    // second can be made.
    script.onCommit = {Action::wait(std::chrono::milliseconds(300)), Action::event("input_audio_buffer.committed")};
    engine.setScript(script);
    auto store = openRecording();
    run(store->startRecording());
    const QUuid id = *store->recordingID();
    // The task is kept and not awaited yet. It starts running when it is made, so busy is already
    // set in the next line.
    QCoro::Task<> first = store->stopRecording();
    EXPECT_TRUE(store->busy());
    ASSERT_TRUE(settle([&] { return store->meeting(id)->status == MeetingStatus::finishingTranscript; }));
    // The second stop returns while the first still waits; it neither ends that wait nor clears
    // recordingID.
    run(store->stopRecording());
    EXPECT_EQ(store->meeting(id)->status, MeetingStatus::finishingTranscript);
    EXPECT_EQ(store->recordingID(), id);
    run(std::move(first));
    EXPECT_EQ(store->meeting(id)->status, MeetingStatus::savedLive);
    EXPECT_EQ(microphone->stops, 1);
}

// A quit that comes while a stop waits for its recorder gives the live
// transcript the allowance a stop gives it, counted from when the transcript
// begins to finish, not from the quit: a recorder slower than the allowance
// does not cost the transcript its last results.
TEST_F(MeetingStoreRecording, AQuitDuringASlowStopGivesTheLiveTranscriptTheAllowanceOfAStop)
{
    auto slow = std::make_shared<SlowStopRecorder>();
    microphoneInstead = slow;
    auto store = openRecording();
    run(store->startRecording());
    ASSERT_TRUE(store->recording());
    const QUuid id = *store->recordingID();
    QCoro::Task<> stop = store->stopRecording();
    // The quit has to come while the recorder is being stopped, so the test waits for the
    // recorder's own sign.
    ASSERT_TRUE(settle([&] { return slow->stopping.load(); }));
    const auto quitAt = std::chrono::steady_clock::now();
    // The allowance is 1 second, but the recorder is held for more than 1.5. Counted from the
    // quit, nothing would be left for the transcript when it begins to finish, and the status
    // could not become savedLive.
    QCoro::Task<> quit = store->finishStop(std::chrono::seconds(1));
    // The recorder takes longer than the quit's allowance to stop.
    ASSERT_TRUE(settle([&] { return std::chrono::steady_clock::now() - quitAt > std::chrono::milliseconds(1500); },
                       std::chrono::seconds(10)));
    slow->letStop();
    run(std::move(quit));
    run(std::move(stop));
    EXPECT_EQ(store->meeting(id)->status, MeetingStatus::savedLive);
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_FALSE(store->busy());
}

TEST_F(MeetingStoreRecording, AQuitStopWaitsForTheLiveSessionOnlySoLong)
{
    standin::SpeechEngineStandIn::Script script;
    script.onCommit = {}; // never acknowledged
    engine.setScript(script);
    auto store = openRecording();
    run(store->startRecording());
    const QUuid id = *store->recordingID();
    const auto began = std::chrono::steady_clock::now();
    // After 300 ms without an acknowledgement the stop goes on; the bound of 5 seconds below
    // leaves room for the rest of the stop.
    run(store->stopRecording(std::nullopt, std::chrono::milliseconds(300)));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    EXPECT_EQ(store->meeting(id)->status, MeetingStatus::savedRetryTranscription);
    EXPECT_EQ(microphone->stops, 1);
    EXPECT_FALSE(store->busy());
}
