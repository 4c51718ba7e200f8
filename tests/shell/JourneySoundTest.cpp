// Journeys that record: the application as the program builds it, with its
// real recorders on a sound server of the test's own, of the kind the tests
// run on (PulseAudio, or PipeWire with WirePlumber).

#include "JourneyFixture.h"

#include "PulseAudioAccess.h"
#include "engines/EngineState.h"
#include "records/MeetingStatus.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWindow>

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
        GTEST_SKIP() << "No sound server for the test: scripts/with-test-pulse could not start one.";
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
    ASSERT_TRUE(fixtures::pactl(pulse->address(), {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                                   QStringLiteral("source_name=headset"),
                                                   QStringLiteral("master=spk2.monitor")}));
    ASSERT_TRUE(fixtures::pactl(pulse->address(), {QStringLiteral("set-default-source"), QStringLiteral("headset")}));

    // Back in the application.
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    ASSERT_TRUE(waitShown("microphoneAllowed", 20s));
    EXPECT_FALSE(shown("openMicrophoneSettings"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("continue")->isEnabled(); }, 5000));
}
