#include "async/LoopbackGuard.h"
#include "async/PrivateNetwork.h"
#include "FakePortListeners.h"
#include "files/FileFailure.h"
#include "json/JsonReader.h"
#include "Settle.h"
#include "speech/SpeechClient.h"
#include "speech/SpeechFailure.h"
#include "SpeechEngineStandIn.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;
using kolvi::standin::HttpResponse;
using Engine = kolvi::standin::SpeechEngineStandIn;

namespace {

struct SpeechClientUpload : ::testing::Test {
    Engine engine;
    SpeechClient client;
    QTemporaryDir dir;
    QString wav;
    // Bytes that a careless multipart writer would mangle: line ends, a
    // boundary-like line, NUL bytes, every byte value.
    QByteArray audio;

    void SetUp() override
    {
        ASSERT_TRUE(engine.listen());
        // The lengths are given because both literals hold NUL bytes, which would end them early:
        // 4 + 4 + 4 + 4 = 16 for the header, and 8 + 2 = 10 for the line ends, dashes and NULs.
        audio = QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) + QByteArray("\r\n--\r\n\r\n\0\0", 10);
        // 4096 bytes are 16 rounds of all 256 byte values, so the file is 16 + 10 + 4096 = 4122
        // bytes long.
        for (int i = 0; i < 4096; ++i)
            audio.append(static_cast<char>(i % 256));
        wav = dir.filePath(QStringLiteral("meeting.wav"));
        // The file is closed, and so flushed, when this local goes out of scope; only then does a
        // test body read it.
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(audio);
    }

    // Waits for the call and hands back its outcome instead of letting it throw, so a test can
    // look at the value, the failure text and the exception type in turn.
    Settled<SpeechResponse> transcribe(const QString &path, const QUrl &base)
    {
        return settle(client.transcribe(path, base));
    }
};

} // namespace

// A base address with and without its final slash gives the same result, neither "//v1" nor
// "17863v1".
TEST(PrivateNetwork, AppendingAPathPutsOneSlashBetween)
{
    const QString path = QStringLiteral("v1/audio/transcriptions");
    for (const char *base : {"http://127.0.0.1:17863", "http://127.0.0.1:17863/"})
        EXPECT_EQ(appendingPath(QUrl(QString::fromUtf8(base)), path),
                  QUrl(QStringLiteral("http://127.0.0.1:17863/v1/audio/transcriptions")));
    // A path already in the base address is kept in front, not replaced.
    EXPECT_EQ(appendingPath(QUrl(QStringLiteral("http://h/engine")), path),
              QUrl(QStringLiteral("http://h/engine/v1/audio/transcriptions")));
}

TEST_F(SpeechClientUpload, SendsTheFileAsItIsStoredInOneMultipartRequest)
{
    engine.setBatchAnswer(HttpResponse::json(
        R"({"text":"Hi all","language":"en","words":[{"word":"Hi","start":0,"end":0.4,"speaker":1},)"
        R"({"word":"all","start":0.4,"end":0.9,"speaker":1}]})"));
    const auto result = transcribe(wav, engine.baseUrl());
    // Asserted rather than expected, because the lines below read through the value.
    ASSERT_EQ(result.failure(), std::nullopt);
    EXPECT_EQ(result.value->text, QStringLiteral("Hi all"));
    ASSERT_TRUE(result.value->words);
    EXPECT_EQ(result.value->words->at(1), (TranscriptWord{QStringLiteral("all"), 0.4, 0.9, 1}));

    ASSERT_EQ(engine.requests().size(), 1);
    const auto &request = engine.requests().first();
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.target, QByteArray("/v1/audio/transcriptions"));
    const QByteArray contentType = request.header("content-type");
    const QByteArray prefix = "multipart/form-data; boundary=";
    ASSERT_TRUE(contentType.startsWith(prefix)) << contentType.constData();
    const QByteArray boundary = contentType.mid(prefix.size());
    // The boundary has the form of a UUID in capitals and without braces: groups of 8, 4, 4, 4 and
    // 12 hex digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(QString::fromLatin1(boundary))
                    .hasMatch())
        << boundary.constData();
    // The whole body is compared byte for byte, so the order of the parts, each line end and the
    // closing "--" count. The file goes out as "audio.wav" although it is "meeting.wav" on disk:
    // the local name is not sent.
    const QByteArray expected = "--" + boundary + "\r\n"
        "Content-Disposition: form-data; name=\"response_format\"\r\n\r\nverbose_json\r\n"
        "--" + boundary + "\r\n"
        "Content-Disposition: form-data; name=\"diarization\"\r\n\r\ntrue\r\n"
        "--" + boundary + "\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
        "Content-Type: audio/wav\r\n\r\n"
        + audio + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(request.body, expected);
}

TEST_F(SpeechClientUpload, EveryRequestHasItsOwnBoundaryAndTheSamePath)
{
    QUrl withSlash = engine.baseUrl();
    withSlash.setPath(QStringLiteral("/"));
    ASSERT_EQ(transcribe(wav, engine.baseUrl()).failure(), std::nullopt);
    ASSERT_EQ(transcribe(wav, withSlash).failure(), std::nullopt);
    ASSERT_EQ(engine.requests().size(), 2);
    // A base path of "/" must not turn the target into "//v1/audio/transcriptions".
    EXPECT_EQ(engine.requests()[0].target, engine.requests()[1].target);
    // The header holds the boundary, so two different headers mean two different boundaries.
    EXPECT_NE(engine.requests()[0].header("content-type"), engine.requests()[1].header("content-type"));
}

TEST_F(SpeechClientUpload, OnlyStatus200Succeeds)
{
    const QString prefix = QStringLiteral("Transcription failed: ");
    const QString suffix = QStringLiteral(". Audio remains saved locally.");
    struct Case {
        const char *name;
        HttpResponse answer;
        QString failure;
    };
    // The answer's body becomes the middle of the message. An empty body leaves the middle empty,
    // giving "Transcription failed: . Audio remains saved locally.", while a body that does not
    // decode as UTF-8 is replaced by "No response". Even a 201 with a well-formed transcript is a
    // failure.
    const QList<Case> cases = {
        {"engine busy", HttpResponse::json("engine busy", 500), prefix + QStringLiteral("engine busy") + suffix},
        {"an empty body", HttpResponse::json("", 503), prefix + suffix},
        {"a body that is not UTF-8", HttpResponse::json("\xff\xfe busy", 500), prefix + QStringLiteral("No response") + suffix},
        {"another success status", HttpResponse::json(R"({"text":"x"})", 201), prefix + QStringLiteral(R"({"text":"x"})") + suffix},
        {"a redirect, never followed", HttpResponse::redirect("/v1/audio/transcriptions?again", 307), prefix + suffix},
        {"a text with accents", HttpResponse::json("mod\xc3\xa8le absent", 404), prefix + QStringLiteral("mod\u00e8le absent") + suffix},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        engine.setBatchAnswer(c.answer);
        // Counted afresh for each case because the engine's list keeps growing; a redirect that
        // was followed would show up as before + 2.
        const qsizetype before = engine.requests().size();
        const auto result = transcribe(wav, engine.baseUrl());
        EXPECT_TRUE(result.threw<SpeechFailure>());
        EXPECT_EQ(result.failure(), c.failure);
        EXPECT_EQ(engine.requests().size(), before + 1);
    }
}

TEST_F(SpeechClientUpload, UnreadableAnswersFilesAndEnginesFailWithTheirOwnErrors)
{
    // The text is the one field the answer must have: leaving it out is a decoding error, while an
    // empty text further down is a valid result, with words simply absent.
    engine.setBatchAnswer(HttpResponse::json(R"({"words":[]})"));
    auto result = transcribe(wav, engine.baseUrl());
    EXPECT_TRUE(result.threw<DecodingFailure>()) << result.failure()->toStdString();

    engine.setBatchAnswer(HttpResponse::json(R"({"text":""})"));
    result = transcribe(wav, engine.baseUrl());
    ASSERT_EQ(result.failure(), std::nullopt);
    EXPECT_EQ(result.value->text, QString());
    EXPECT_FALSE(result.value->words);

    // Both file cases must fail before any connection carries a request, so the count taken here
    // has to stand still.
    const qsizetype sent = engine.requests().size();
    EXPECT_TRUE(transcribe(dir.filePath(QStringLiteral("missing.wav")), engine.baseUrl()).threw<FileFailure>());
    EXPECT_TRUE(transcribe(dir.path(), engine.baseUrl()).threw<FileFailure>()) << "a folder";
    EXPECT_EQ(engine.requests().size(), sent) << "nothing is sent without the file";

    // Listening and then closing yields a port number that was just free, so the connection
    // attempt finds nobody there.
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
    const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(gone.serverPort()));
    gone.close();
    result = transcribe(wav, base);
    EXPECT_TRUE(result.threw<SpeechFailure>());
    EXPECT_FALSE(result.failure()->isEmpty());
    // With no HTTP answer to quote, the message is not wrapped in the prefix used for bad
    // statuses.
    EXPECT_FALSE(result.failure()->startsWith(QStringLiteral("Transcription failed")));

    HttpResponse dropped;
    dropped.ending = HttpResponse::Ending::CloseWithoutReply;
    engine.setBatchAnswer(dropped);
    result = transcribe(wav, engine.baseUrl());
    EXPECT_TRUE(result.threw<SpeechFailure>());
}

// An engine that closes the connection without answering: the upload reached
// it once, is never sent again (a long recording would be transcribed
// twice), and the call fails with the network's own words.
TEST_F(SpeechClientUpload, ADroppedConnectionFailsWithoutUploadingAgain)
{
    // Both ways of dropping the connection must end in the same words and in exactly one upload.
    for (const auto ending : {HttpResponse::Ending::CloseWithoutReply, HttpResponse::Ending::HangUp}) {
        SCOPED_TRACE(ending == HttpResponse::Ending::HangUp ? "closed" : "reset");
        HttpResponse dropped;
        dropped.ending = ending;
        engine.setBatchAnswer(dropped);
        const qsizetype before = engine.requests().size();
        const auto result = transcribe(wav, engine.baseUrl());
        EXPECT_TRUE(result.threw<SpeechFailure>());
        EXPECT_EQ(result.failure(), QStringLiteral("Connection closed"));
        EXPECT_EQ(engine.requests().size(), before + 1);
    }
}

TEST_F(SpeechClientUpload, AnEnginePortOfAnotherUserIsSentNothing)
{
    // Shared with the client below, so the test can change the port's owner after the client has
    // been built.
    auto listeners = std::make_shared<FakePortListeners>();
    const int port = engine.baseUrl().port();
    listeners->owners[static_cast<quint16>(port)] = ListenerOwner::OtherUser;
    SpeechClient guarded(listeners);
    const auto refused = settle(guarded.transcribe(wav, engine.baseUrl()));
    EXPECT_TRUE(refused.threw<SpeechFailure>());
    EXPECT_EQ(refused.failure(),
              LoopbackGuard::refusalMessage(port));
    EXPECT_TRUE(engine.requests().isEmpty());

    // The same client now succeeds: the owner is looked up again for the new call, and the earlier
    // refusal is not remembered. The single request counted below belongs to this second call.
    listeners->owners[static_cast<quint16>(port)] = ListenerOwner::CurrentUser;
    EXPECT_EQ(settle(guarded.transcribe(wav, engine.baseUrl())).failure(), std::nullopt);
    EXPECT_EQ(engine.requests().size(), 1);
}
