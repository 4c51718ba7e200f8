/*
 * Resets the shared UserDefaults object, then listens to its change signals and appends a line
 * such as "OnboardingStep=2" to `changes` for each. The resets come before the connections, so
 * they leave no entries. What a test sets stays in the shared object afterwards, until the next
 * SavedDefaults resets it.
 */
#pragma once

// The application's user defaults as a test starts them (as on a first run),
// with every change they announce written down in order.

#include "UserDefaults.h"

#include <QStringList>

namespace kolvi::testing {

class SavedDefaults {
public:
    SavedDefaults()
    {
        defaults.setOnboardingDone(false);
        defaults.setOnboardingStep(0);
        defaults.setCaptureMode(QString());
        defaults.setMeetingReminders(true);
        record(&UserDefaults::onboardingDoneChanged, [this] {
            return QStringLiteral("OnboardingDone=%1").arg(defaults.onboardingDone());
        });
        record(&UserDefaults::onboardingStepChanged, [this] {
            return QStringLiteral("OnboardingStep=%1").arg(defaults.onboardingStep());
        });
        record(&UserDefaults::captureModeChanged, [this] { return QStringLiteral("CaptureMode=") + defaults.captureMode(); });
        record(&UserDefaults::meetingRemindersChanged, [this] {
            return QStringLiteral("MeetingReminders=%1").arg(defaults.meetingReminders());
        });
    }
    // The connected lambdas capture this and have no context object that would end them, so they
    // must be cut before `changes` is gone.
    ~SavedDefaults()
    {
        for (const QMetaObject::Connection &connection : m_connections)
            QObject::disconnect(connection);
    }
    SavedDefaults(const SavedDefaults &) = delete;
    SavedDefaults &operator=(const SavedDefaults &) = delete;

    UserDefaults &defaults = UserDefaults::shared();
    QStringList changes;

private:
    template <typename Describe>
    void record(void (UserDefaults::*signal)(), Describe describe)
    {
        // The signals carry no value, so describe() reads the current one when the signal arrives.
        m_connections.append(QObject::connect(&defaults, signal, [this, describe] { changes.append(describe()); }));
    }

    QList<QMetaObject::Connection> m_connections;
};

} // namespace kolvi::testing
