#pragma once

#include <QObject>
#include <QString>

namespace kolvi {

// The user's saved choices the views bind to, in the application's settings
// file, each with a change signal: QSettings announces nothing, and the main
// window switches from onboarding to its content as soon as the flag is set.
// Every writer goes through the one shared() instance, so every reader hears
// of every change. Main thread.
class UserDefaults : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool onboardingDone READ onboardingDone WRITE setOnboardingDone NOTIFY onboardingDoneChanged)
    Q_PROPERTY(int onboardingStep READ onboardingStep WRITE setOnboardingStep NOTIFY onboardingStepChanged)
    Q_PROPERTY(QString captureMode READ captureMode WRITE setCaptureMode NOTIFY captureModeChanged)
    Q_PROPERTY(bool meetingReminders READ meetingReminders WRITE setMeetingReminders NOTIFY meetingRemindersChanged)
    Q_PROPERTY(bool calendarCardDismissed READ calendarCardDismissed WRITE setCalendarCardDismissed NOTIFY
                   calendarCardDismissedChanged)

public:
    static inline const QString onboardingDoneKey = QStringLiteral("OnboardingDone");
    static inline const QString onboardingStepKey = QStringLiteral("OnboardingStep");
    static inline const QString captureModeKey = QStringLiteral("CaptureMode");
    static inline const QString meetingRemindersKey = QStringLiteral("MeetingReminders");
    static inline const QString calendarCardDismissedKey = QStringLiteral("CalendarCardDismissed");

    // The process's one instance (created on first use, on the main thread).
    static UserDefaults &shared();

    bool onboardingDone() const;              // default false
    void setOnboardingDone(bool done);
    int onboardingStep() const;               // default 0
    void setOnboardingStep(int step);
    QString captureMode() const;              // the raw value saved; empty when none
    void setCaptureMode(const QString &raw);
    bool meetingReminders() const;            // default true
    void setMeetingReminders(bool on);
    bool calendarCardDismissed() const;       // default false
    void setCalendarCardDismissed(bool dismissed);

Q_SIGNALS:
    void onboardingDoneChanged();
    void onboardingStepChanged();
    void captureModeChanged();
    void meetingRemindersChanged();
    void calendarCardDismissedChanged();

private:
    using QObject::QObject;
    QVariant read(const QString &key, const QVariant &fallback) const;
    // Saves the value and announces it when it differs from `current`.
    template <typename T>
    void store(const QString &key, const T &value, const T &current, void (UserDefaults::*changed)());
};

} // namespace kolvi
