#pragma once

// Runs a task to its end in a test, catching what it throws (QCoro::waitFor
// itself never returns when the task throws).

#include "base/Failure.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <optional>
#include <type_traits>

namespace kolvi::testing {

template <class T>
struct Settled {
    std::optional<T> value;
    std::exception_ptr error;

    // The message of the failure thrown, or nothing when none was.
    std::optional<QString> failure() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const Failure &f) {
            return f.message();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    }

    template <class E>
    bool threw() const
    {
        if (!error)
            return false;
        try {
            std::rethrow_exception(error);
        } catch (const E &) {
            return true;
        } catch (...) {
            return false;
        }
    }
};

struct Done {};

template <class T>
QCoro::Task<Settled<T>> settleTask(QCoro::Task<T> task)
{
    Settled<T> settled;
    try {
        settled.value = co_await task;
    } catch (...) {
        settled.error = std::current_exception();
    }
    co_return settled;
}

inline QCoro::Task<Settled<Done>> settleTask(QCoro::Task<void> task)
{
    Settled<Done> settled;
    try {
        co_await task;
        settled.value = Done{};
    } catch (...) {
        settled.error = std::current_exception();
    }
    co_return settled;
}

// Waits, running the event loop, until the task ends.
template <class T>
auto settle(QCoro::Task<T> task)
{
    return QCoro::waitFor(settleTask(std::move(task)));
}

} // namespace kolvi::testing
