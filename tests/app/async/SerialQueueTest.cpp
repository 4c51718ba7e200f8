/*
 * Checks that a SerialQueue runs its tasks one after another on a thread of its own. Work goes in
 * through async, or through sync, which waits and brings back a result or an exception. A sync
 * after several async calls thus acts as a barrier.
 */
#include "async/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace kolvi;
using namespace std::chrono_literals;

TEST(SerialQueue, RunsTasksInOrderOnItsOwnThread)
{
    SerialQueue queue(QStringLiteral("kolvi.test"));
    std::vector<int> order;
    std::thread::id worker;
    for (int i = 0; i < 100; ++i)
        queue.async([&, i] {
            order.push_back(i);
            worker = std::this_thread::get_id();
        });
    // Runs after the 100 tasks, so order and worker can be read without a lock.
    const std::vector<int> seen = queue.sync([&] { return order; });
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_TRUE(queue.sync([&] { return queue.isCurrent(); }));
}

TEST(SerialQueue, SyncPassesExceptionsOnAndRunsInlineOnTheQueue)
{
    SerialQueue queue(QStringLiteral("kolvi.test"));
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
    // The inner call would wait for its own thread forever if it were queued.
    EXPECT_EQ(queue.sync([&] { return queue.sync([] { return 7; }); }), 7);
}

TEST(SerialQueue, TimersRepeatUntilCancelled)
{
    SerialQueue queue(QStringLiteral("kolvi.test"));
    std::atomic<int> ticks{0};
    // Atomic because this thread writes it while the timer's callback reads it.
    std::atomic<SerialQueue::TimerId> id{0};
    id = queue.startTimer(1ms, 1ms, [&] {
        if (++ticks == 5)
            queue.cancelTimer(id);
    });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (ticks < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // Twenty periods, in which a timer still running would go past 5.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks.load(), 5);
}

TEST(SerialQueue, EndingRunsWhatWasGiven)
{
    std::atomic<int> ran{0};
    {
        SerialQueue queue(QStringLiteral("kolvi.test"));
        // Holds up the queue so that the counting tasks are still waiting when the destructor
        // starts.
        queue.async([&] { std::this_thread::sleep_for(10ms); });
        for (int i = 0; i < 10; ++i)
            queue.async([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 10);
}
