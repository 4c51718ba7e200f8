/*
 * Runs tasks in order, and repeating timers, on one thread of its own. Callers change m_tasks and
 * m_timers under m_mutex and wake run(), which releases the lock around each call, so tasks and
 * ticks may use the queue themselves.
 */
#include "async/SerialQueue.h"

#include <algorithm>
#include <utility>

#include <pthread.h>

namespace kolvi {

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
{
    m_thread = std::thread([this] { run(); });
    // Linux allows a thread name 15 bytes and a terminator; a longer one is refused.
    const QByteArray name = m_label.toUtf8().left(15);
    ::pthread_setname_np(m_thread.native_handle(), name.constData());
}

SerialQueue::~SerialQueue()
{
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
        // Timers stop here, but run() tests m_ending only when m_tasks is empty, so queued tasks
        // still run before the join returns.
        m_timers.clear();
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialQueue::async(std::function<void()> task)
{
    {
        const std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

SerialQueue::TimerId SerialQueue::startTimer(std::chrono::nanoseconds first, std::chrono::nanoseconds interval,
                                             std::function<void()> tick)
{
    TimerId id = 0;
    {
        const std::lock_guard lock(m_mutex);
        id = m_nextTimer++;
        // An interval of 0 would keep the catch-up loop in run() from ever ending.
        m_timers.push_back(Timer{id, Clock::now() + first, std::max<Clock::duration>(interval, Clock::duration(1)),
                                 std::make_shared<std::function<void()>>(std::move(tick))});
    }
    m_wake.notify_one();
    return id;
}

void SerialQueue::cancelTimer(TimerId id)
{
    const std::lock_guard lock(m_mutex);
    // A tick already under way is not stopped; run() holds its own reference to it.
    std::erase_if(m_timers, [id](const Timer &timer) { return timer.id == id; });
}

void SerialQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        const auto now = Clock::now();
        const auto due = std::min_element(m_timers.begin(), m_timers.end(),
                                          [](const Timer &a, const Timer &b) { return a.next < b.next; });
        if (due != m_timers.end() && due->next <= now) {
            // A due timer goes first, so a busy queue cannot starve it.
            const auto tick = due->tick;
            // Missed ticks are skipped: due at 100 every 10, seen at 135, the next is 140.
            due->next += due->interval;
            while (due->next <= now)
                due->next += due->interval;
            lock.unlock();
            (*tick)();
            lock.lock();
            continue;
        }
        if (!m_tasks.empty()) {
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr; // release what it holds outside the lock
            lock.lock();
            continue;
        }
        if (m_ending)
            return;
        if (due != m_timers.end())
            m_wake.wait_until(lock, due->next);
        else
            m_wake.wait(lock);
    }
}

} // namespace kolvi
