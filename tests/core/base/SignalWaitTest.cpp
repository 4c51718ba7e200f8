// Waiting in a coroutine for a signal or a time limit: resumed once, from the
// event loop, whichever comes first, and never again after the coroutine has
// moved on.

#include "base/SignalWait.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <thread>

namespace kolvi {
namespace {

using namespace std::chrono_literals;

// A coroutine that runs on its own and frees its frame when it ends, as a
// task started and dropped does.
struct Detached {
    struct promise_type {
        Detached get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };
};

struct Outcome {
    int resumes = 0;
    bool signalled = false;
};

// Waits for the sender's objectNameChanged() and ends.
Detached waitForName(QObject *sender, std::chrono::milliseconds limit, Outcome *outcome)
{
    const bool signalled = co_await SignalWait(sender, &QObject::objectNameChanged, limit);
    ++outcome->resumes;
    outcome->signalled = signalled;
}

TEST(SignalWait, TheSignalResumesTheWaitFromTheEventLoop)
{
    QObject sender;
    Outcome outcome;
    waitForName(&sender, 60s, &outcome);
    sender.setObjectName(QStringLiteral("ready"));
    EXPECT_EQ(outcome.resumes, 0) << "resumed inside the emission";
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.resumes > 0; }, 30'000));
    EXPECT_TRUE(outcome.signalled);
    sender.setObjectName(QStringLiteral("again"));
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome.resumes, 1);
}

TEST(SignalWait, WithoutTheSignalTheLimitEndsTheWait)
{
    struct Case {
        const char *what;
        bool senderGoes;
    };
    for (const Case c : {Case{"the sender stays", false}, Case{"the sender is destroyed while waiting", true}}) {
        auto sender = std::make_unique<QObject>();
        Outcome outcome;
        waitForName(sender.get(), 50ms, &outcome);
        if (c.senderGoes)
            sender.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.resumes > 0; }, 30'000)) << c.what;
        EXPECT_FALSE(outcome.signalled) << c.what;
        QTest::qWait(100);
        EXPECT_EQ(outcome.resumes, 1) << c.what;
    }
}

TEST(SignalWait, ASenderAlreadyGoneEndsTheWaitAtOnce)
{
    auto sender = std::make_unique<QObject>();
    QPointer<QObject> gone(sender.get());
    sender.reset();
    Outcome outcome;
    waitForName(gone.data(), 60s, &outcome);
    EXPECT_EQ(outcome.resumes, 1);
    EXPECT_FALSE(outcome.signalled);
}

// The signal comes in the same turn of the event loop as the limit, just
// before it: both were due when the loop looked at its timers. The limit
// resumes the wait, the coroutine ends and frees its frame; the signal's
// queued call, already posted, must not resume it again.
TEST(SignalWait, ASignalInTheTurnOfTheLimitIsDroppedWithTheWait)
{
    QObject sender;
    QTimer before;
    before.setTimerType(Qt::PreciseTimer);
    before.setSingleShot(true);
    QObject::connect(&before, &QTimer::timeout, &sender, [&] { sender.setObjectName(QStringLiteral("late")); });
    before.start(1ms);
    Outcome outcome;
    waitForName(&sender, 2ms, &outcome);
    // Both timers fall due while the loop is busy, so that they fire in one
    // pass, in the order of their deadlines.
    std::this_thread::sleep_for(20ms);
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.resumes > 0; }, 30'000));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome.resumes, 1);
    EXPECT_EQ(sender.objectName(), QStringLiteral("late"));
}

} // namespace
} // namespace kolvi
