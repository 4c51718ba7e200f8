// The built speech engine, sent saved audio by the application's own batch
// client, and its plain HTTP answers.

#include "AudioFixtures.h"
#include "EngineProcess.h"
#include "Settle.h"
#include "async/PrivateNetwork.h"
#include "speech/SpeechClient.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// The client is local, so the transcription has to be settled before this returns.
Settled<SpeechResponse> transcribe(const QString &file, const QUrl &engine)
{
    SpeechClient client;
    return settle(client.transcribe(file, engine));
}

// An answer without words gives an empty list, so the callers' comparison fails instead of a
// missing value being read.
QStringList wordsOf(const SpeechResponse &response)
{
    QStringList words;
    for (const TranscriptWord &word : response.words.value_or(QList<TranscriptWord>{}))
        words.append(word.word);
    return words;
}

// A 16 kHz mono WAV file whose format chunk is followed by a last chunk of
// an odd size without the pad byte that should follow it, and no audio.
QByteArray oddChunkWithoutItsPadByte()
{
    // WAV numbers have the lowest byte first: 16000, or 0x3E80, becomes 80 3E 00 00. That is also
    // why the first two bytes serve as the 16-bit form.
    auto u32 = [](quint32 value) {
        QByteArray bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return bytes;
    };
    auto u16 = [&u32](quint16 value) { return u32(value).left(2); };
    // PCM, one channel, 16000 samples and 32000 bytes a second, two bytes a sample, 16 bits: a
    // format the engine takes, so only the missing audio is left to refuse.
    const QByteArray format = u16(1) + u16(1) + u32(16000) + u32(32000) + u16(2) + u16(16);
    // A reader that steps over the three bytes plus the pad byte lands one past the end of the
    // file.
    const QByteArray chunks = "fmt " + u32(16) + format + "LIST" + u32(3) + "odd";
    // The RIFF size leaves out its own first eight bytes: 4 for "WAVE", 24 for the format chunk
    // and 11 for the last one make 39.
    return "RIFF" + u32(static_cast<quint32>(4 + chunks.size())) + "WAVE" + chunks;
}

// The reason comes from the engine and the words around it from the client. Tests compare the
// whole message.
QString refusal(const QString &reason)
{
    return QStringLiteral("Transcription failed: ") + reason + QStringLiteral(". Audio remains saved locally.");
}

} // namespace

TEST(ParvoxBatch, TheSpokenSentenceComesBackAsTextAndTimedWords)
{
    EngineProcess engine;
    ASSERT_TRUE(engine.started());
    const SpokenSentence &sentence = spokenSentence(0);
    const auto result = transcribe(sentence.wavFile, engine.baseUrl());
    // Stops the test on a failure, since the value is dereferenced next.
    ASSERT_EQ(result.failure(), std::nullopt);
    const QStringList words = wordsOf(*result.value);
    // Recognition need not be perfect; four words in five are enough.
    EXPECT_GE(shareMatched(sentence.words, words), 0.8) << words.join(u' ').toStdString();
    EXPECT_EQ(result.value->text, words.join(u' '));
    // Holds the last start, not the last end, so words may overlap or start together but not go
    // backwards.
    double previous = 0;
    for (const TranscriptWord &word : *result.value->words) {
        EXPECT_GE(word.start, previous);
        EXPECT_GT(word.end, word.start);
        // Samples over 16000 give the length in seconds; a word may end at most 10 ms beyond it.
        EXPECT_LE(word.end, static_cast<double>(sentence.samples.size()) / 16000 + 0.01);
        EXPECT_EQ(word.speaker, std::nullopt);
        previous = word.start;
    }
}

TEST(ParvoxBatch, FilesItCannotReadAreRefusedWithTheReasonAndStereoIsMixed)
{
    EngineProcess engine;
    ASSERT_TRUE(engine.started());
    QTemporaryDir dir;
    const SpokenSentence &sentence = spokenSentence(1);
    struct Case {
        const char *name;
        QStringList soxEffects; // applied to the sentence; empty: the file holds `text`
        QByteArray text;
        QString failure; // empty: transcribed
    };
    // The last case differs from the accepted format only in its channels and is transcribed, so
    // the first is refused for its rate. The bare header needs its length of 12 spelled out,
    // because the literal contains zero bytes that would end it early.
    const Case cases[] = {
        {"44.1 kHz stereo", {QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"), QStringLiteral("2")}, {},
         refusal(QStringLiteral("the audio must be 16 kHz 16-bit PCM WAV; this file is 44100 Hz, 2 channels, 16-bit"))},
        {"8-bit", {QStringLiteral("-b"), QStringLiteral("8")}, {},
         refusal(QStringLiteral("the audio must be 16 kHz 16-bit PCM WAV; this file is 16000 Hz, 1 channel, 8-bit"))},
        {"not a WAV file", {}, "just some text, not audio", refusal(QStringLiteral("the file is not a WAV file"))},
        {"a header only", {}, QByteArray("RIFF\x04\0\0\0WAVE", 12), refusal(QStringLiteral("the WAV file has no audio data"))},
        {"an odd last chunk without its pad byte", {}, oddChunkWithoutItsPadByte(),
         refusal(QStringLiteral("the WAV file has no audio data"))},
        {"16 kHz stereo", {QStringLiteral("-c"), QStringLiteral("2")}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case name becomes the file name, so names must differ and hold no slash.
        const QString file = dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".wav"));
        if (c.soxEffects.isEmpty()) {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            // The file is flushed and closed when it goes out of scope at the end of this branch,
            // before the client reads it.
            out.write(c.text);
        } else {
            // sox applies options to the file name that follows them, so they must stand between
            // input and output.
            ASSERT_EQ(fixtures::runProgram(QStringLiteral("sox"),
                                           QStringList{sentence.wavFile} + c.soxEffects
                                               + QStringList{file}),
                      0);
        }
        const auto result = transcribe(file, engine.baseUrl());
        if (c.failure.isEmpty()) {
            ASSERT_EQ(result.failure(), std::nullopt);
            EXPECT_GE(shareMatched(sentence.words, wordsOf(*result.value)), 0.8);
        } else {
            EXPECT_EQ(result.failure(), c.failure);
        }
    }
    // All the refusals above went to one process, which must survive them.
    EXPECT_TRUE(engine.running());
}

TEST(ParvoxBatch, AnUploadOverTheLimitIsRefusedBeforeItIsRead)
{
    // At 32000 bytes a second 4096 bytes hold about an eighth of a second, far less than a
    // sentence.
    EngineProcess engine("max_upload_bytes: 4096");
    ASSERT_TRUE(engine.started());
    const auto result = transcribe(spokenSentence(0).wavFile, engine.baseUrl());
    EXPECT_EQ(result.failure(), refusal(QStringLiteral("the upload is larger than the engine takes (4096 bytes)")));
}

TEST(ParvoxHttp, HealthOtherPathsAndMethods)
{
    EngineProcess engine;
    ASSERT_TRUE(engine.started());
    QNetworkAccessManager *network = newPrivateNetworkManager(ProxyUse::Never, nullptr);
    // The manager has no parent, so this pointer alone deletes it. The replies are freed at the
    // end of each round, before it.
    std::unique_ptr<QNetworkAccessManager> owner(network);
    struct Case {
        QByteArray method;
        const char *path;
        int status;
    };
    // A known path with the wrong method gives 405 and an unknown path 404. The realtime path
    // asked without a WebSocket upgrade gives 426.
    const Case cases[] = {
        {"GET", "/health", 200},
        {"POST", "/health", 405},
        {"GET", "/v1/audio/transcriptions", 405},
        {"GET", "/v1/audio/transcriptions/realtime", 426},
        {"GET", "/elsewhere", 404},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        QUrl url = engine.baseUrl();
        url.setPath(QString::fromUtf8(c.path));
        std::unique_ptr<QNetworkReply> reply(network->sendCustomRequest(privateRequest(url), c.method));
        QCoro::waitFor(qCoro(reply.get()).waitForFinished(std::chrono::seconds(10)));
        // An error status still finishes the reply. If none came within the ten seconds, the
        // attribute is missing and reads as 0, which fails the check.
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), c.status);
    }
}
