#pragma once

#include "AudioAccess.h"
#include "audio/CaptureMode.h"
#include "engines/EngineState.h"
#include "records/CalendarEvent.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

namespace kolvi {

class EngineSupervisor;
class DesktopCalendarStore;
class MeetingStore;
class UserDefaults;

// One tab of the settings window: its title and its icon's symbol name.
struct SettingsTab {
    QString title;
    QString symbol;

    friend bool operator==(const SettingsTab &, const SettingsTab &) = default;
};

// The settings window: its tabs, the capture mode of the next recordings,
// call reminders, the local engines, the library folder and updates. It owns
// no data: every value is the published state of the store, the engine
// supervisor, the calendar or the updater, or a saved setting, and every
// action calls one of them. Main thread.
class SettingsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList tabs READ tabList NOTIFY tabsChanged)
    // Recording
    Q_PROPERTY(QStringList captureChoices READ captureChoices NOTIFY captureChanged)
    Q_PROPERTY(int captureIndex READ captureIndex NOTIFY captureChanged)
    Q_PROPERTY(bool captureEnabled READ captureEnabled NOTIFY captureChanged)
    // Calendar
    Q_PROPERTY(bool meetingReminders READ meetingReminders WRITE setMeetingReminders NOTIFY meetingRemindersChanged)
    Q_PROPERTY(QString calendarConnected READ calendarConnected NOTIFY upcomingChanged)
    // The calendar row: "notAsked", "granted" or "denied" (the calendar
    // store's access; "notAsked" without a calendar store).
    Q_PROPERTY(QString calendarAccess READ calendarAccess NOTIFY calendarChanged)
    Q_PROPERTY(bool remindersEnabled READ remindersEnabled NOTIFY calendarChanged)
    Q_PROPERTY(bool showsNotificationsOff READ showsNotificationsOff NOTIFY calendarChanged)
    // Engines
    Q_PROPERTY(QString speechWord READ speechWord NOTIFY enginesChanged)
    Q_PROPERTY(QString notesWord READ notesWord NOTIFY enginesChanged)
    Q_PROPERTY(QString engineFiles READ engineFiles NOTIFY enginesChanged)
    Q_PROPERTY(bool processorOnly READ processorOnly NOTIFY enginesChanged)
    Q_PROPERTY(bool fastModeEnabled READ fastModeEnabled NOTIFY captureChanged)
    Q_PROPERTY(bool startSpeechEnabled READ startSpeechEnabled NOTIFY enginesChanged)
    Q_PROPERTY(kolvi::NotesModelState notesModel READ notesModel NOTIFY enginesChanged)
    Q_PROPERTY(QString notesModelWord READ notesModelWord NOTIFY enginesChanged)
    // While notes are not offered: the ways to give the application a notes
    // server, in one line; empty otherwise.
    Q_PROPERTY(QString notesServerHint READ notesServerHint NOTIFY enginesChanged)
    // Updates
    Q_PROPERTY(bool updatesAvailable READ updatesAvailable NOTIFY tabsChanged)
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    // Shows a folder in the user's file manager; false when it could not.
    using OpenFolder = std::function<bool(const QString &folder)>;

    struct Services {
        std::shared_ptr<AudioAccess> access; // whether the call can be recorded here
        UserDefaults *defaults = nullptr;    // the saved settings the window reads and writes
        OpenFolder openFolder;               // by default the desktop's handler
        // The engines' log folder; by default where the engines write them.
        std::function<std::optional<QString>()> logFolder;
    };

    SettingsModel(MeetingStore *store, EngineSupervisor *engines, Services services, QObject *parent = nullptr);

    // --- tabs: Recording, Calendar, Engines, Storage, and Updates while
    // updates are configured for this build.
    QList<SettingsTab> tabs() const;
    QVariantList tabList() const;
    bool updatesAvailable() const { return m_updatesAvailable; }
    // Connected to the updater's availability.
    void setUpdatesAvailable(bool available);

    // --- Recording: "Microphone and meeting audio" only while the call can
    // be recorded here, then "Microphone only".
    QStringList captureChoices() const;
    // The store's mode among the choices; -1 when it is not offered.
    int captureIndex() const;
    bool captureEnabled() const;
    // Sets the store's mode and saves it for later runs.
    Q_INVOKABLE void chooseCapture(int index);

    // --- Calendar
    bool meetingReminders() const;
    void setMeetingReminders(bool on);
    // The upcoming calls the calendar store publishes.
    void setUpcoming(const QList<CalendarEvent> &upcoming);
    // "Connected · N calls this week": the calls not cancelled.
    QString calendarConnected() const;
    Q_INVOKABLE static QString calendarCaption();
    Q_INVOKABLE static QString notificationsOffNotice();
    Q_INVOKABLE static QString openCalendarSettingsText();
    // The calendar store whose access, notifications flag and upcoming calls
    // the calendar tab shows, and whose reminders follow the reminders
    // setting. None: the tab shows the calendar as not connected.
    void setCalendar(DesktopCalendarStore *calendar);
    QString calendarAccess() const;
    // The reminders switch works only while the calendar is connected; it
    // keeps its saved value either way.
    bool remindersEnabled() const;
    // Reminders are on but the desktop shows none of the notifications.
    bool showsNotificationsOff() const;
    // "Connect calendar": asks the calendar store for access.
    Q_INVOKABLE void connectCalendar();
    // "Open Online Accounts" while the calendar is refused.
    Q_INVOKABLE void openCalendarSettings();

    // --- Engines
    static QString stateWord(const EngineState &state);
    QString speechWord() const;
    QString notesWord() const;
    // The developer engine folder, or "Not set".
    QString engineFiles() const;
    // Read afresh at each redraw (a redraw follows every engine change).
    bool processorOnly() const;
    bool fastModeEnabled() const;
    bool startSpeechEnabled() const;
    NotesModelState notesModel() const;
    // The notes model's state in a word or the download's line.
    QString notesModelWord() const;
    QString notesServerHint() const;
    Q_INVOKABLE static QString fastModeCaption();
    Q_INVOKABLE void startSpeech();
    Q_INVOKABLE void tryFastMode();
    // The folder chosen with "Choose…"; an empty choice (cancelled) changes nothing.
    Q_INVOKABLE void chooseEngineFiles(const QString &folder);
    Q_INVOKABLE void showEngineLogs();

    // --- Storage
    Q_INVOKABLE static QString showInFileManagerText();
    Q_INVOKABLE static QString deletedMeetingsCaption();
    // Opens the library folder; nothing without a library.
    Q_INVOKABLE void showLibrary();
    // Brings the first-run flow back; nothing else changes.
    Q_INVOKABLE void showWelcomeAgain();

    // --- Updates: "<short version> (<build>)", "?" for a missing one.
    static QString version(const std::optional<QString> &shortVersion, const std::optional<QString> &build);
    QString version() const;

    // Asks the sound server again (the window became active).
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void tabsChanged();
    void captureChanged();
    void meetingRemindersChanged();
    // The reminders setting was switched by the user: the calendar store
    // plans or removes the reminders again (refreshReminders()).
    void remindersToggled();
    void upcomingChanged();
    void calendarChanged();
    void enginesChanged();

private:
    QCoro::Task<> checkAccess();
    QList<CaptureMode> captureModes() const;

    QPointer<MeetingStore> m_store;
    QPointer<EngineSupervisor> m_engines;
    Services m_services;
    bool m_updatesAvailable = false;
    bool m_meetingAudioSupported = false;
    QList<CalendarEvent> m_upcoming;
    QPointer<DesktopCalendarStore> m_calendar;
};

} // namespace kolvi
