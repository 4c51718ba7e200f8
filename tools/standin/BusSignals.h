#pragma once

#include <QString>
#include <QVariantList>

namespace kolvi::standin {

// Sends a signal from a connection of its own to the bus at this address,
// one that owns no well-known name: what any other program on the bus can
// do, for instance pretend to be a service. Returns once the bus has it.
void sendSignalAsAnotherProgram(const QString &busAddress, const QString &path, const QString &interface,
                                const QString &member, const QVariantList &arguments);

// A stand-in for logind (org.freedesktop.login1 on a bus of the test's
// choosing) that announces sleep and wake-up as logind does, with
// PrepareForSleep(true) before and PrepareForSleep(false) after.
class LoginManagerStandIn {
public:
    explicit LoginManagerStandIn(const QString &busAddress);
    ~LoginManagerStandIn();
    LoginManagerStandIn(const LoginManagerStandIn &) = delete;
    LoginManagerStandIn &operator=(const LoginManagerStandIn &) = delete;

    // Takes logind's name; false when the bus cannot be reached or the name
    // is taken.
    bool start();
    void prepareForSleep(bool sleeping);

private:
    QString m_connectionName;
};

} // namespace kolvi::standin
