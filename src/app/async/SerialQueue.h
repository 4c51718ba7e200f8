#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace kolvi {

// A worker thread that runs tasks one at a time, in the order they were
// given, and repeating timers between them.
class SerialQueue {
public:
    using TimerId = std::uint64_t;

    // `label` names the thread (the system shows its first 15 bytes).
    explicit SerialQueue(QString label);
    // Runs the tasks already given, then ends the thread. Timers stop.
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const QString &label() const noexcept { return m_label; }
    // True on the queue's own thread.
    bool isCurrent() const noexcept { return std::this_thread::get_id() == m_thread.get_id(); }

    // Runs `task` on the queue later. A task must not throw.
    void async(std::function<void()> task);

    // Runs `task` on the queue and waits for it: its result is returned and
    // its exception thrown here. On the queue itself it runs at once.
    template <class F>
    auto sync(F &&task) -> std::invoke_result_t<F &>
    {
        using Result = std::invoke_result_t<F &>;
        if (isCurrent())
            return task();
        std::packaged_task<Result()> job([&task]() -> Result { return task(); });
        std::future<Result> result = job.get_future();
        async([&job] { job(); });
        return result.get();
    }

    // Runs `tick` on the queue `first` from now, then every `interval`,
    // until cancelled. Firings that fall behind are skipped, not bunched.
    TimerId startTimer(std::chrono::nanoseconds first, std::chrono::nanoseconds interval, std::function<void()> tick);
    // The timer fires no more (a firing already running completes).
    void cancelTimer(TimerId id);

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        TimerId id;
        Clock::time_point next;
        Clock::duration interval;
        std::shared_ptr<std::function<void()>> tick;
    };

    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::vector<Timer> m_timers;
    TimerId m_nextTimer = 1;
    bool m_ending = false;
    std::thread m_thread;
};

} // namespace kolvi
