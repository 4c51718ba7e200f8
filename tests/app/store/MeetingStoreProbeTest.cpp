/*
 * Tests the two readiness probes of a meeting store, checkRuntime for the speech engine and
 * checkNotesRuntime for the notes engine, against local servers. A test gives the store the
 * addresses through its options, waits for the probe's coroutine, and then reads the ready flag
 * and the requests the server received. Several tests first set the flag to the opposite of what
 * they expect, which shows that the probe itself changed it.
 */
#include "FakePortListeners.h"
#include "HttpStandIn.h"
#include "store/MeetingStore.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace std::chrono_literals;
using kolvi::standin::HttpRequest;
using kolvi::standin::HttpResponse;
using kolvi::standin::HttpStandIn;

namespace {

struct Probed {
    bool ready;
    qint64 elapsedMs;
};

// Runs one speech probe in a store of its own and times it. The folder is declared before the
// store, so it is removed after the store is gone.
Probed probeSpeech(const QUrl &base, bool startReady)
{
    QTemporaryDir temp;
    MeetingStore::Options options;
    options.storageRoot = temp.path() + QStringLiteral("/library");
    options.speechBaseURL = base;
    MeetingStore store(std::move(options));
    store.setRuntimeReady(startReady);
    QElapsedTimer clock;
    clock.start();
    QCoro::waitFor(store.checkRuntime());
    return {store.runtimeReady(), clock.elapsed()};
}

} // namespace

TEST(MeetingStoreProbe, OnlyStatus200MeansReady)
{
    struct Case {
        int status;
        bool ready;
    };
    // 204 is a success code too, but it does not count as ready; neither does a redirect.
    for (const Case c : {Case{200, true}, Case{204, false}, Case{503, false}, Case{302, false}, Case{404, false}}) {
        HttpStandIn engine([&c](const HttpRequest &) { return HttpResponse::json("{}", c.status); });
        ASSERT_TRUE(engine.listen());
        EXPECT_EQ(probeSpeech(engine.baseUrl(), !c.ready).ready, c.ready) << c.status;
        // One request per probe: a bad status is not tried again.
        ASSERT_EQ(engine.requests().size(), 1);
        EXPECT_EQ(engine.requests()[0].method, QByteArray("GET"));
        EXPECT_EQ(engine.requests()[0].target, QByteArray("/health"));
    }
}

TEST(MeetingStoreProbe, TheHealthPathFollowsTheBaseAddress)
{
    HttpStandIn engine([](const HttpRequest &) { return HttpResponse::json("{}"); });
    ASSERT_TRUE(engine.listen());
    QUrl base = engine.baseUrl();
    // The health path is added to the path of the base address instead of replacing it.
    base.setPath(QStringLiteral("/engine"));
    EXPECT_TRUE(probeSpeech(base, false).ready);
    EXPECT_EQ(engine.requests()[0].target, QByteArray("/engine/health"));
}

TEST(MeetingStoreProbe, ASilentOrAbsentEngineIsNotReadyAndNothingIsReported)
{
    HttpStandIn silent([](const HttpRequest &) {
        HttpResponse response;
        response.ending = HttpResponse::Ending::Silent;
        return response;
    });
    ASSERT_TRUE(silent.listen());
    const Probed slow = probeSpeech(silent.baseUrl(), true);
    EXPECT_FALSE(slow.ready);
    // A silent engine gets at least 1900 ms to answer, and the probe gives up before 5000 ms
    // rather than waiting without end.
    EXPECT_GE(slow.elapsedMs, 1900);
    EXPECT_LT(slow.elapsedMs, 5000);

    QTcpServer reserve; // a port nobody answers on once closed
    ASSERT_TRUE(reserve.listen(QHostAddress::LocalHost));
    const quint16 port = reserve.serverPort();
    reserve.close();
    EXPECT_FALSE(probeSpeech(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), true).ready);
}

TEST(MeetingStoreProbe, TheNotesProbeUsesItsOwnAddressAndEveryProbeIsAnnounced)
{
    HttpStandIn notes([](const HttpRequest &) { return HttpResponse::json("{}"); });
    ASSERT_TRUE(notes.listen());
    QTemporaryDir temp;
    MeetingStore::Options options;
    options.storageRoot = temp.path() + QStringLiteral("/library");
    // notesHealthURL is the full address to ask, unlike speechBaseURL, to which the probe adds the
    // path itself.
    options.notesHealthURL = notes.baseUrl().resolved(QUrl(QStringLiteral("/health")));
    MeetingStore store(std::move(options));
    QSignalSpy spy(&store, &MeetingStore::notesRuntimeReadyChanged);
    QCoro::waitFor(store.checkNotesRuntime());
    QCoro::waitFor(store.checkNotesRuntime());
    EXPECT_TRUE(store.notesRuntimeReady());
    EXPECT_EQ(spy.size(), 2); // assigned every time, also unchanged
    EXPECT_EQ(notes.requests().size(), 2);
    EXPECT_FALSE(store.error());
}

TEST(MeetingStoreProbe, AnEnginePortOfAnotherUserIsNotReadyAndIsSentNothing)
{
    HttpStandIn speech([](const HttpRequest &) { return HttpResponse::json("{}"); });
    HttpStandIn notes([](const HttpRequest &) { return HttpResponse::json("{}"); });
    ASSERT_TRUE(speech.listen());
    ASSERT_TRUE(notes.listen());
    // The fake names the owner of a listening port, so the test can pass off its own server as
    // another user's.
    auto listeners = std::make_shared<FakePortListeners>();
    QTemporaryDir temp;
    MeetingStore::Options options;
    options.storageRoot = temp.path() + QStringLiteral("/library");
    options.speechBaseURL = speech.baseUrl();
    options.notesHealthURL = notes.baseUrl().resolved(QUrl(QStringLiteral("/health")));
    options.portListeners = listeners;
    MeetingStore store(std::move(options));

    // The other user comes first because the servers' request counts add up over the rounds: they
    // have to be 0 after the first and 1 after the second.
    for (const ListenerOwner owner : {ListenerOwner::OtherUser, ListenerOwner::CurrentUser}) {
        const bool own = owner == ListenerOwner::CurrentUser;
        listeners->owners[static_cast<quint16>(speech.baseUrl().port())] = owner;
        listeners->owners[static_cast<quint16>(notes.baseUrl().port())] = owner;
        store.setRuntimeReady(!own);
        store.setNotesRuntimeReady(!own);
        QCoro::waitFor(store.checkRuntime());
        QCoro::waitFor(store.checkNotesRuntime());
        EXPECT_EQ(store.runtimeReady(), own);
        EXPECT_EQ(store.notesRuntimeReady(), own);
        EXPECT_EQ(speech.requests().size(), own ? 1 : 0);
        EXPECT_EQ(notes.requests().size(), own ? 1 : 0);
        EXPECT_FALSE(store.error());
    }
}
