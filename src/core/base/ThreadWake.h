#pragma once

#include <QObject>

class QSocketNotifier;

namespace kolvi {

// Wakes the thread an object lives on from any other thread: wake() may be
// called anywhere and never blocks; woken() is then emitted on the object's
// thread, once for any number of wakes that came before it ran. It carries
// no data: the waker leaves its news in state guarded by its own lock, and
// the woken side reads it there.
//
// It is an eventfd watched by the thread's event loop, which also makes the
// hand-over visible to ThreadSanitizer (a posted Qt event is not, with an
// uninstrumented Qt).
class ThreadWake : public QObject {
    Q_OBJECT

public:
    explicit ThreadWake(QObject *parent = nullptr);
    ~ThreadWake() override;

    void wake();

Q_SIGNALS:
    void woken();

private:
    void drain();

    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace kolvi
