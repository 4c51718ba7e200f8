/*
 * Reads and writes the user's saved choices through AppSettings, opening the settings anew for
 * each access and keeping no copy in memory. Each setter passes the new value, the value read just
 * before and its change signal to store(), which writes first and signals afterwards.
 */
#include "UserDefaults.h"

#include "AppSettings.h"

#include <QCoreApplication>

namespace kolvi {

UserDefaults &UserDefaults::shared()
{
    // Null before the first call and again once the application object is destroyed, so a
    // reference from shared() must not be kept beyond that point.
    static UserDefaults *instance = nullptr;
    if (!instance) {
        instance = new UserDefaults();
        // Lives as long as the application object.
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QObject::destroyed, [] { delete instance; instance = nullptr; });
    }
    return *instance;
}

QVariant UserDefaults::read(const QString &key, const QVariant &fallback) const
{
    return AppSettings::open()->value(key, fallback);
}

template <typename T>
void UserDefaults::store(const QString &key, const T &value, const T &current, void (UserDefaults::*changed)())
{
    const std::unique_ptr<QSettings> settings = AppSettings::open();
    settings->setValue(key, QVariant::fromValue(value));
    // Written out before the signal, so a slot that reads the setting again finds the new value.
    settings->sync();
    // `current` was read before the write. Going from step 2 to 3 signals; saving 3 again writes
    // but stays silent, as does saving a default over a missing key.
    if (value != current)
        Q_EMIT(this->*changed)();
}

bool UserDefaults::onboardingDone() const { return read(onboardingDoneKey, false).toBool(); }
void UserDefaults::setOnboardingDone(bool done)
{
    store(onboardingDoneKey, done, onboardingDone(), &UserDefaults::onboardingDoneChanged);
}

int UserDefaults::onboardingStep() const { return read(onboardingStepKey, 0).toInt(); }
void UserDefaults::setOnboardingStep(int step)
{
    store(onboardingStepKey, step, onboardingStep(), &UserDefaults::onboardingStepChanged);
}

QString UserDefaults::captureMode() const { return read(captureModeKey, QString()).toString(); }
void UserDefaults::setCaptureMode(const QString &raw)
{
    store(captureModeKey, raw, captureMode(), &UserDefaults::captureModeChanged);
}

bool UserDefaults::meetingReminders() const { return read(meetingRemindersKey, true).toBool(); }
void UserDefaults::setMeetingReminders(bool on)
{
    store(meetingRemindersKey, on, meetingReminders(), &UserDefaults::meetingRemindersChanged);
}

bool UserDefaults::calendarCardDismissed() const { return read(calendarCardDismissedKey, false).toBool(); }
void UserDefaults::setCalendarCardDismissed(bool dismissed)
{
    store(calendarCardDismissedKey, dismissed, calendarCardDismissed(), &UserDefaults::calendarCardDismissedChanged);
}

} // namespace kolvi
