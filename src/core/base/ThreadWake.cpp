/*
 * Turns writes to an eventfd from other threads into a signal on the object's own thread, through
 * a notifier in its event loop.
 */
#include "base/ThreadWake.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <sys/eventfd.h>
#include <unistd.h>

namespace kolvi {

ThreadWake::ThreadWake(QObject *parent)
    : QObject(parent)
    , m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_fd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, &ThreadWake::drain);
}

ThreadWake::~ThreadWake()
{
    // The notifier must stop watching before the descriptor is closed; left to the QObject base,
    // it would go afterwards.
    delete m_notifier;
    ::close(m_fd);
}

void ThreadWake::wake()
{
    const std::uint64_t one = 1;
    // Only EAGAIN can fail here (the counter is full), and then a wake-up is
    // pending anyway.
    while (::write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void ThreadWake::drain()
{
    // Reading resets the counter, so three wakes give one signal. It happens before the signal, so
    // that a wake during the handler causes another.
    std::uint64_t count = 0;
    while (::read(m_fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
    Q_EMIT woken();
}

} // namespace kolvi
