// The main window's engine check loop: when it probes, in which order, and
// how it ends.

#include "ContentController.h"
#include "EngineCheckLoop.h"
#include "engines/EngineSupervisor.h"
#include "store/MeetingStore.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace kolvi;
using namespace std::chrono_literals;

namespace {

// What the fake steps did: each step's name with when it began and ended.
struct Journal {
    // An entry is added when its step ends, so the list is in order of completion, and both times
    // are milliseconds on the journal's clock.
    struct Entry {
        QString step;
        qint64 began;
        qint64 ended;
    };
    // A test starts this before running a loop whose steps will read it.
    QElapsedTimer clock;
    QList<Entry> entries;
    std::shared_ptr<CancelToken> cancelAfter; // cancelled once `stopAt` steps ran
    // No list has a size of -1, so by default the steps never cancel anything.
    qsizetype stopAt = -1;

    QStringList steps() const
    {
        QStringList list;
        for (const Entry &e : entries)
            list.append(e.step);
        return list;
    }
};

// The parameters are taken by value because the coroutine goes on using them after the sleep, when
// references to a caller's temporaries could dangle.
QCoro::Task<> fakeStep(std::shared_ptr<Journal> journal, QString name, std::chrono::milliseconds takes)
{
    const qint64 began = journal->clock.elapsed();
    co_await QCoro::sleepFor(takes);
    journal->entries.append({name, began, journal->clock.elapsed()});
    // Cancelling inside the step means the token is already cancelled when the loop gets control
    // back.
    if (journal->entries.size() == journal->stopAt && journal->cancelAfter)
        journal->cancelAfter->cancel();
}

// Each entry is a callable that makes a new task per call, which lets the loop run the same list
// again in every cycle.
std::vector<EngineCheckLoop::Step> fakeSteps(const std::shared_ptr<Journal> &journal, std::chrono::milliseconds takes)
{
    std::vector<EngineCheckLoop::Step> steps;
    for (const char *name : {"speech", "notes", "refresh"})
        steps.push_back([journal, step = QString::fromLatin1(name), takes] { return fakeStep(journal, step, takes); });
    return steps;
}

} // namespace

TEST(EngineCheckLoop, WaitsAnIntervalBeforeEachCycleAndRunsTheStepsOneAfterAnother)
{
    auto journal = std::make_shared<Journal>();
    auto token = CancelToken::make();
    journal->cancelAfter = token;
    // Six entries are two full cycles of three steps, so the cancellation falls exactly at the end
    // of the second.
    journal->stopAt = 6;
    journal->clock.start();
    // Steps slower than the interval still never overlap.
    QCoro::waitFor(EngineCheckLoop::run(fakeSteps(journal, 60ms), 100ms, token));

    EXPECT_EQ(journal->steps(), (QStringList{QStringLiteral("speech"), QStringLiteral("notes"),
                                             QStringLiteral("refresh"), QStringLiteral("speech"),
                                             QStringLiteral("notes"), QStringLiteral("refresh")}));
    ASSERT_EQ(journal->entries.size(), 6);
    // The wait is a coarse timer, which Qt may fire up to 5 % early: harmless
    // for a loop that checks the engines every 15 s.
    EXPECT_GE(journal->entries[0].began, 95) << "the first probe waits one interval";
    // A step that began before its predecessor ended would show here as an overlap.
    for (qsizetype i = 1; i < journal->entries.size(); ++i)
        EXPECT_GE(journal->entries[i].began, journal->entries[i - 1].ended) << i;
    // Entry 2 is the last step of the first cycle and entry 3 the first of the second, so their
    // gap is the wait between cycles.
    EXPECT_GE(journal->entries[3].began - journal->entries[2].ended, 95) << "each cycle waits again";
}

TEST(EngineCheckLoop, ACancellationDuringTheWaitStillRunsThatCycleOnceThenEnds)
{
    auto journal = std::make_shared<Journal>();
    auto token = CancelToken::make();
    journal->clock.start();
    // The cancellation comes 50 ms into a ten-minute wait; the lambda's own copy of the pointer
    // keeps the token alive until the timer fires.
    QTimer::singleShot(50ms, token.get(), [token] { token->cancel(); });
    QCoro::waitFor(EngineCheckLoop::run(fakeSteps(journal, 0ms), std::chrono::minutes(10), token));

    EXPECT_EQ(journal->steps(),
              (QStringList{QStringLiteral("speech"), QStringLiteral("notes"), QStringLiteral("refresh")}));
    // One minute is far below the ten-minute interval, so passing shows that the cancellation cut
    // the wait short.
    EXPECT_LT(journal->clock.elapsed(), 60'000);
}

TEST(EngineCheckLoop, AnAlreadyCancelledLoopProbesNothing)
{
    auto journal = std::make_shared<Journal>();
    auto token = CancelToken::make();
    // Cancelled before the loop starts, not during a wait, so not even one last cycle is due. No
    // step reads the clock, which stays unstarted.
    token->cancel();
    QCoro::waitFor(EngineCheckLoop::run(fakeSteps(journal, 0ms), 10ms, token));
    EXPECT_TRUE(journal->entries.isEmpty());
}

TEST(EngineCheckLoop, TheWindowsLoopProbesTheStoreAndEndsWithTheContent)
{
    QTemporaryDir temp;
    MeetingStore::Options options;
    options.storageRoot = temp.path();
    options.speechBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
    options.notesHealthURL = QUrl(QStringLiteral("http://127.0.0.1:9/health"));
    MeetingStore store(std::move(options));
    // The store and the supervisor are declared before the controller that points to them, so they
    // outlive it.
    EngineSupervisor engines(EngineSupervisor::Options{});
    // Both spies are connected before the loop starts, so no signal of the first cycle is missed.
    QSignalSpy speech(&store, &MeetingStore::runtimeReadyChanged);
    QSignalSpy notes(&store, &MeetingStore::notesRuntimeReadyChanged);

    auto controller = std::make_unique<ContentController>(&store, &engines);
    controller->start(30ms);
    ASSERT_TRUE(notes.wait(10'000)) << "a cycle probes both engines";
    EXPECT_GE(speech.count(), 1);
    EXPECT_FALSE(store.runtimeReady());

    // The content goes while the loop waits: one last cycle, then no more.
    controller.reset();
    // Read before the event loop runs again, so a last cycle that ends later counts as the one
    // extra allowed below.
    const qsizetype afterClose = notes.count();
    // Ten waits of 50 ms span about sixteen intervals of 30 ms, time enough for a loop still
    // running to show itself.
    for (int i = 0; i < 10; ++i)
        QTest::qWait(50);
    EXPECT_LE(notes.count(), afterClose + 1);
}
