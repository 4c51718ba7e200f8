#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

namespace kolvi {

// Turns SIGTERM, SIGINT and SIGHUP into a quit request on the main thread.
// The handler only writes the signal's number into a pipe (all a signal
// handler may safely do); a socket notifier reads it in the event loop and
// announces quitRequested(). One instance per process.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    // Puts the default handlers back.
    ~QuitSignals() override;

    // False when the pipe or a handler could not be set up.
    bool installed() const noexcept { return m_installed; }

Q_SIGNALS:
    void quitRequested(int signal);

private:
    void readSignals();

    bool m_installed = false;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace kolvi
