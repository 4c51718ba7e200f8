// The built speech engine, spoken to by the application's own live session.

#include "EngineProcess.h"
#include "Settle.h"
#include "speech/LiveSpeech.h"

#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <memory>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// All events in order of arrival, and the words of the final results twice in the same order: as
// plain text for matching and with their times.
struct Heard {
    QList<SpeechEvent> events;
    QStringList words;
    std::vector<TranscriptWord> timed;
};

// Both parameters are taken by value, so the coroutine's frame owns them and nothing depends on
// the caller's variables.
QCoro::Task<void> keep(std::shared_ptr<QList<SpeechEvent>> events, SpeechEvent event)
{
    events->append(std::move(event));
    co_return;
}

// Streams `audio` through a live session in blocks of `blockBytes`, then
// finishes it.
Heard stream(const QUrl &engine, const QByteArray &audio, qsizetype blockBytes)
{
    // Shared with the handler, which keeps its own hold on the list for as long as the session
    // keeps the handler.
    auto events = std::make_shared<QList<SpeechEvent>>();
    const auto live = LiveSpeech::create(engine);
    // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal checks.
    EXPECT_EQ(settle(live->connect([events](SpeechEvent event) { return keep(events, std::move(event)); },
                                   [](std::exception_ptr) { ADD_FAILURE() << "the live session failed"; }))
                  .failure(),
              std::nullopt);
    // mid() stops at the end of the audio, so the last block may be shorter.
    for (qsizetype at = 0; at < audio.size(); at += blockBytes)
        live->append(audio.mid(at, blockBytes));
    // The events are copied only after the finish has settled, so that the last results are among
    // them.
    EXPECT_EQ(settle(live->finish()).failure(), std::nullopt);
    Heard heard;
    heard.events = *events;
    for (const SpeechEvent &event : heard.events) {
        // Partial results are passed over, and a final result without words adds nothing.
        if (!event.type.endsWith(QLatin1String(".completed")) || !event.words)
            continue;
        for (const TranscriptWord &word : *event.words) {
            heard.words.append(word.word);
            heard.timed.push_back(word);
        }
    }
    return heard;
}

QByteArray silence(double seconds)
{
    // The cast comes before the doubling, so the length is always a whole number of samples: 1.5 s
    // gives 24000 samples or 48000 bytes.
    return QByteArray(static_cast<qsizetype>(seconds * 16000) * 2, '\0');
}

// Starts may be equal but not go back, and each word must last more than nothing and less than two
// seconds.
void expectPlausibleTimes(const std::vector<TranscriptWord> &words, double audioSeconds)
{
    double previousStart = 0;
    for (const TranscriptWord &word : words) {
        EXPECT_GE(word.start, previousStart) << word.word.toStdString();
        EXPECT_GT(word.end, word.start) << word.word.toStdString();
        EXPECT_LE(word.end, audioSeconds + 0.01) << word.word.toStdString();
        EXPECT_LT(word.end - word.start, 2.0) << word.word.toStdString();
        EXPECT_EQ(word.speaker, std::nullopt) << "the engine has no diarization";
        previousStart = word.start;
    }
}

} // namespace

TEST(ParvoxLive, SentencesStreamedInBlocksComeBackAsTimedFinalResultsBeforeTheCommitAcknowledgement)
{
    EngineProcess engine;
    ASSERT_TRUE(engine.started());
    const SpokenSentence &first = spokenSentence(0);
    const SpokenSentence &second = spokenSentence(1);
    const double gapStart = static_cast<double>(first.samples.size()) / 16000;
    const double secondStart = gapStart + 1.5;
    const QByteArray audio = pcm(first.samples) + silence(1.5) + pcm(second.samples);
    // 16000 samples of two bytes make 32000 bytes a second.
    const double seconds = static_cast<double>(audio.size()) / 32000;

    // 100 ms blocks, as the recorder delivers them.
    const Heard heard = stream(engine.baseUrl(), audio, 3200);

    ASSERT_FALSE(heard.events.isEmpty());
    // The acknowledgement is the last event of all, so no result may arrive after it.
    EXPECT_EQ(heard.events.back().type, QStringLiteral("input_audio_buffer.committed"));
    int finals = 0;
    int partials = 0;
    for (const SpeechEvent &event : heard.events) {
        if (event.type.endsWith(QLatin1String(".completed"))) {
            ++finals;
            EXPECT_TRUE(event.transcript.has_value());
        }
        if (event.type.endsWith(QLatin1String(".delta"))) {
            ++partials;
            EXPECT_TRUE(event.delta.has_value());
        }
    }
    // The pause of 1.5 s between the sentences ends the first utterance.
    EXPECT_GE(finals, 2);
    // How many partial results come depends on the engine's pace, so one is enough.
    EXPECT_GE(partials, 1);
    EXPECT_GE(shareMatched(first.words + second.words, heard.words), 0.8) << heard.words.join(u' ').toStdString();
    expectPlausibleTimes(heard.timed, seconds);
    // Times count from the start of the stream, across utterances.
    for (const TranscriptWord &word : heard.timed) {
        // A word that occurs in both sentences cannot be placed in either, so only words of one
        // sentence are checked, with 0.3 s to spare.
        if (first.words.contains(word.word) && !second.words.contains(word.word)) {
            EXPECT_LT(word.end, gapStart + 0.3) << word.word.toStdString();
        }
        // Were times counted anew for each utterance, the second sentence's words would start near
        // 0 and fail here.
        if (second.words.contains(word.word) && !first.words.contains(word.word)) {
            EXPECT_GT(word.start, secondStart - 0.3) << word.word.toStdString();
        }
    }
    EXPECT_TRUE(engine.running());
}

TEST(ParvoxLive, BlocksOfOddLengthAreOneStreamOfSamples)
{
    EngineProcess engine;
    ASSERT_TRUE(engine.started());
    const SpokenSentence &sentence = spokenSentence(0);
    // Every block but the last ends in the middle of a sample.
    const Heard heard = stream(engine.baseUrl(), pcm(sentence.samples), 3201);
    // The first block holds 1600 samples and one byte of the next. If that byte were dropped, the
    // bytes after it would pair up wrongly and the words would be lost.
    EXPECT_GE(shareMatched(sentence.words, heard.words), 0.8) << heard.words.join(u' ').toStdString();
    expectPlausibleTimes(heard.timed, static_cast<double>(sentence.samples.size()) / 16000);
}

TEST(ParvoxLive, ClientsThatVanishMidSpeechGiveTheirPlaceBack)
{
    // Two places: were the vanished sessions kept, the last one would find none.
    EngineProcess engine("max_sessions: 2");
    ASSERT_TRUE(engine.started());
    const QByteArray speech = pcm(spokenSentence(1).samples);
    QUrl realtime = LiveSpeech::realtimeURL(engine.baseUrl());
    // Five clients for two places: if a vanished one kept its place, the third would already wait
    // in vain for its greeting.
    for (int i = 0; i < 5; ++i) {
        QWebSocket socket;
        QStringList texts;
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [&texts](const QString &text) { texts.append(text); });
        socket.open(realtime);
        // The first text is the greeting, the second the answer to the settings; audio is sent
        // only after both.
        ASSERT_TRUE(QTest::qWaitFor([&] { return texts.size() == 1; }, 60000));
        socket.sendTextMessage(QString::fromUtf8(LiveSpeech::sessionUpdateText()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return texts.size() == 2; }, 60000));
        // Half the sentence, so the client disappears while the speech is still going on.
        socket.sendBinaryMessage(speech.left(speech.size() / 2));
        socket.flush();
        // Gives the audio time to go out, since abort() drops whatever is still unsent.
        QTest::qWait(100);
        // Unlike close(), this skips the closing handshake, so the engine learns of it only from
        // the lost connection.
        socket.abort();
    }
    // A full session must now find a place and still be recognised properly.
    const Heard heard = stream(engine.baseUrl(), speech, 3200);
    EXPECT_GE(shareMatched(spokenSentence(1).words, heard.words), 0.8) << heard.words.join(u' ').toStdString();
    EXPECT_TRUE(engine.running()) << engine.errors().toStdString();
}
