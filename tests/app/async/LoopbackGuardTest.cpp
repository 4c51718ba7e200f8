/*
 * Makes sure that nothing is sent to a loopback port on which another user's program listens. The
 * tests climb in layers: first which addresses count as loopback, then the guard's verdict from a
 * made-up table of port owners, then a network manager that uses such a table against a real local
 * server. The last test uses the machine's own tables and a real listener of another user, and
 * takes each engine client to it in turn. The same refusal sentence is expected from the guard,
 * the network reply and the clients.
 */
#include "async/LoopbackGuard.h"
#include "async/PrivateNetwork.h"
#include "FakePortListeners.h"
#include "HttpStandIn.h"
#include "MeetingFixtures.h"
#include "notes/NotesClient.h"
#include "OtherUserListener.h"
#include "records/Meeting.h"
#include "Settle.h"
#include "speech/LiveSpeech.h"
#include "speech/SpeechClient.h"
#include "store/MeetingStore.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

using namespace kolvi;
using namespace kolvi::testing;
using namespace std::chrono_literals;
using kolvi::fixtures::fixedUuid;
using kolvi::standin::HttpRequest;
using kolvi::standin::HttpResponse;
using kolvi::standin::HttpStandIn;

namespace {

QUrl url(const char *text)
{
    return QUrl(QString::fromUtf8(text));
}

// Written out here and not taken from the guard, so the two wordings have to be changed together.
QString refusedSentence(int port)
{
    return QStringLiteral("Another user's program is listening on port %1 of this computer, so nothing was sent to it.")
        .arg(port);
}

} // namespace

TEST(LoopbackGuard, KnowsTheAddressesOfThisMachinesLoopback)
{
    for (const char *address : {"http://127.0.0.1:17863", "http://127.1.2.3", "http://localhost:17864",
                                "http://LOCALHOST.:1", "http://engine.localhost", "ws://[::1]:17863",
                                "http://[::ffff:127.0.0.1]:17863", "http://0.0.0.0:17863", "http://[::]:17863"})
        EXPECT_TRUE(LoopbackGuard::isLoopback(url(address))) << address;
    // "localhost.example.com" only begins with the word and belongs to another domain, and a file
    // URL has no host at all.
    for (const char *address : {"http://10.0.0.1:17863", "http://192.168.1.2", "https://example.com",
                                "http://[::ffff:10.0.0.1]", "http://[2001:db8::1]", "http://localhost.example.com",
                                "file:///tmp/x"})
        EXPECT_FALSE(LoopbackGuard::isLoopback(url(address))) << address;
}

TEST(LoopbackGuard, RefusesOnlyALoopbackPortOfAnotherUser)
{
    auto listeners = std::make_shared<FakePortListeners>();
    // Port 17865 is left out on purpose and plays the port without a listener. Ports 80 and 443
    // are there for the URLs that name no port.
    listeners->owners = {{17863, ListenerOwner::OtherUser},
                         {17864, ListenerOwner::CurrentUser},
                         {80, ListenerOwner::OtherUser},
                         {443, ListenerOwner::OtherUser}};
    const LoopbackGuard guard(listeners);

    EXPECT_EQ(guard.refusal(url("http://127.0.0.1:17863/health")), refusedSentence(17863));
    EXPECT_EQ(guard.refusal(url("ws://localhost:17863/v1/audio/transcriptions/realtime")), refusedSentence(17863));
    EXPECT_EQ(guard.refusal(url("http://[::1]:17863")), refusedSentence(17863));
    EXPECT_EQ(guard.refusal(url("http://127.0.0.1")), refusedSentence(80)); // the scheme's port
    EXPECT_EQ(guard.refusal(url("wss://127.0.0.1")), refusedSentence(443));
    EXPECT_EQ(guard.refusal(url("http://127.0.0.1:17864")), std::nullopt); // the user's own
    EXPECT_EQ(guard.refusal(url("http://127.0.0.1:17865")), std::nullopt); // nobody listens
    EXPECT_EQ(guard.refusal(url("http://10.0.0.1:17863")), std::nullopt); // not this machine's loopback
}

TEST(LoopbackGuard, APrivateManagerSendsNothingToAnotherUsersPort)
{
    // The server really answers, so a failed request can only come from the refusal and not from a
    // dead port.
    HttpStandIn server([](const HttpRequest &) { return HttpResponse::json("{}"); });
    ASSERT_TRUE(server.listen());
    // The test keeps its own pointer to the table, because it changes the owner later and expects
    // the existing manager to notice.
    auto listeners = std::make_shared<FakePortListeners>();
    listeners->owners[static_cast<quint16>(server.baseUrl().port())] = ListenerOwner::OtherUser;
    // Declared before the replies it owns, so that it goes after them.
    const std::unique_ptr<QNetworkAccessManager> manager(newPrivateNetworkManager(ProxyUse::Never, nullptr, listeners));

    std::unique_ptr<QNetworkReply> get(manager->get(privateRequest(server.baseUrl())));
    // The spies can only be attached once get() has returned. They see the signals because the
    // refusal is announced later, and one sent from inside get() would be missed.
    QSignalSpy finished(get.get(), &QNetworkReply::finished);
    QSignalSpy failed(get.get(), &QNetworkReply::errorOccurred);
    QCoro::waitFor(qCoro(get.get()).waitForFinished(10s));
    EXPECT_TRUE(get->isFinished());
    EXPECT_EQ(get->error(), QNetworkReply::ConnectionRefusedError);
    EXPECT_EQ(get->errorString(), refusedSentence(server.baseUrl().port()));
    // A missing status shows that no HTTP answer was received, as opposed to an error status from
    // the server.
    EXPECT_FALSE(get->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
    EXPECT_TRUE(get->readAll().isEmpty());
    // Announced like any other failure, for callers that wait for the signals.
    EXPECT_TRUE(finished.size() == 1 || finished.wait(10'000));
    EXPECT_EQ(failed.size(), 1);

    // Repeated with a body, since a POST carries data that must not leave either.
    std::unique_ptr<QNetworkReply> post(manager->post(privateRequest(server.baseUrl()), QByteArray("secret")));
    QCoro::waitFor(qCoro(post.get()).waitForFinished(10s));
    EXPECT_EQ(post->error(), QNetworkReply::ConnectionRefusedError);
    // Covers both the GET and the POST, as the server has been running since before the first of
    // them.
    EXPECT_TRUE(server.requests().isEmpty());

    // Once the port is the user's own, the same manager reaches the server.
    listeners->owners[static_cast<quint16>(server.baseUrl().port())] = ListenerOwner::CurrentUser;
    std::unique_ptr<QNetworkReply> allowed(manager->get(privateRequest(server.baseUrl())));
    QCoro::waitFor(qCoro(allowed.get()).waitForFinished(10s));
    EXPECT_EQ(allowed->error(), QNetworkReply::NoError);
    // Exactly one request in total, so neither of the refused ones was held back and sent later.
    EXPECT_EQ(server.requests().size(), 1);
}

// With this machine's own tables: a real listener of another user gets no
// connection from any engine client.
TEST(LoopbackGuard, NoEngineClientConnectsToAnotherUsersListener)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can listen as another user";
    OtherUserListener other;
    // Without a port there is no listener to avoid, and the checks below would prove nothing.
    ASSERT_NE(other.port(), 0);
    const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(other.port()));
    const QString sentence = refusedSentence(other.port());
    QTemporaryDir temp;

    MeetingStore::Options options;
    options.storageRoot = temp.filePath(QStringLiteral("library"));
    options.speechBaseURL = base;
    options.notesHealthURL = appendingPath(base, QStringLiteral("health"));
    MeetingStore store(std::move(options));
    // Both flags are set to true first, so finding them false afterwards shows that the checks
    // cleared them.
    store.setRuntimeReady(true);
    store.setNotesRuntimeReady(true);
    QCoro::waitFor(store.checkRuntime());
    QCoro::waitFor(store.checkNotesRuntime());
    EXPECT_FALSE(store.runtimeReady());
    EXPECT_FALSE(store.notesRuntimeReady());

    const QString wav = temp.filePath(QStringLiteral("meeting.wav"));
    {
        // The inner block closes the file, so its bytes are written out before the client opens
        // it.
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\0'));
    }
    SpeechClient speech;
    // failure() is empty when the task ends normally, so this comparison also fails if the client
    // reports success.
    EXPECT_EQ(settle(speech.transcribe(wav, base)).failure(), sentence);

    const auto live = LiveSpeech::create(base);
    // The handlers do nothing because the refusal has to come out of connect() itself.
    EXPECT_EQ(settle(live->connect([](SpeechEvent) -> QCoro::Task<void> { co_return; }, [](std::exception_ptr) {}))
                  .failure(),
              sentence);

    const QString key = temp.filePath(QStringLiteral("notes-service.key"));
    {
        // Closed by the end of the block, so the key is on disk before the notes client is
        // created.
        QFile file(key);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the-notes-key\n");
    }
    NotesClient notes(base, key);
    Meeting meeting;
    meeting.id = fixedUuid(1);
    // One spoken turn gives the notes request some content to work from.
    meeting.turns.append(
        TranscriptTurn(fixedUuid(2), 0, 9.5, QStringLiteral("Speaker 1"), QStringLiteral("I will ship it.")));
    EXPECT_EQ(settle(notes.generate(meeting, nullptr, {})).failure(), sentence);

    // The sentences show only what the clients report, while this asks the listener itself. It has
    // to come last to cover all of them, and the wait leaves time for a late connection to show
    // up.
    EXPECT_FALSE(other.wasConnected(500ms));
}
