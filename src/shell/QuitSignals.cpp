/*
 * Carries termination signals from a handler into Qt's event loop through one process-wide pipe,
 * which is opened before the handlers go in and closed after the defaults return.
 */
#include "QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kolvi {

namespace {

constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's ends; -1 while no instance exists.
int g_readEnd = -1;
int g_writeEnd = -1;

extern "C" void writeSignal(int signal)
{
    // write() may change errno, which the interrupted code might be about to check.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe drops the byte: a quit request is already waiting.
    [[maybe_unused]] const ssize_t written = ::write(g_writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    int ends[2];
    // A second instance stops here without a notifier, so its destructor leaves the first one's
    // pipe and handlers alone.
    if (g_writeEnd >= 0 || ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_readEnd = ends[0];
    g_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignals);

    struct sigaction action = {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_installed = true;
    // sigaction() stands left of && so that one failure doesn't keep later signals from getting
    // the handler.
    for (const int signal : handled)
        m_installed = ::sigaction(signal, &action, nullptr) == 0 && m_installed;
}

QuitSignals::~QuitSignals()
{
    if (!m_notifier)
        return;
    for (const int signal : handled)
        ::signal(signal, SIG_DFL);
    delete m_notifier;
    ::close(g_readEnd);
    ::close(g_writeEnd);
    g_readEnd = g_writeEnd = -1;
}

void QuitSignals::readSignals()
{
    unsigned char bytes[16];
    ssize_t count;
    // The read end is non-blocking: once the pipe is drained, read() returns -1 and the loop ends.
    while ((count = ::read(g_readEnd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            Q_EMIT quitRequested(bytes[i]);
    }
}

} // namespace kolvi
