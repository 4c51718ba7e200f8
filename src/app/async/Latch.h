#pragma once

#include <QCoroTask>
#include <QObject>

#include <chrono>

namespace kolvi {

// A one-shot condition a coroutine can wait for: open() it once (again does
// nothing), and wait() returns at once when it is open, else when it opens or
// the time limit passes. One coroutine waits on a latch at a time. It lives on
// the main thread.
class Latch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    bool isOpen() const noexcept { return m_open; }
    void open();

    // True when the latch opened, false when the time ran out first (or the
    // latch was destroyed: the wait then ends at the limit).
    QCoro::Task<bool> wait(std::chrono::milliseconds timeout);

Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
};

} // namespace kolvi
