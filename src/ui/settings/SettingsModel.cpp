/*
 * Translates the state of the store, the engine supervisor and the calendar store into the words,
 * indexes and flags the settings window binds to, and passes the user's actions back to them.
 * Their signals are forwarded to a few grouped signals, on which the bound properties are read
 * again. The collaborators are held by guarded pointers that turn null when the object goes, so
 * getters fall back to a neutral value and actions do nothing. Whether meeting audio can be
 * recorded is learnt asynchronously: it starts as false and each refresh asks again.
 */
#include "SettingsModel.h"

#include "presentation/EngineStateWord.h"
#include "presentation/NotesDownloadText.h"

#include "AppInfo.h"
#include "PlatformTexts.h"
#include "UserDefaults.h"
#include "engines/EngineLayout.h"
#include "engines/EngineLogs.h"
#include "calendar/DesktopCalendarStore.h"
#include "engines/EngineSupervisor.h"
#include "store/MeetingStore.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include <QVariantMap>

namespace kolvi {

SettingsModel::SettingsModel(MeetingStore *store, EngineSupervisor *engines, Services services, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_engines(engines)
    , m_services(std::move(services))
{
    // Missing folder functions are filled in here, so later code calls them without testing for
    // empty ones.
    if (!m_services.openFolder) {
        m_services.openFolder = [](const QString &folder) {
            return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        };
    }
    if (m_services.defaults) {
        connect(m_services.defaults, &UserDefaults::meetingRemindersChanged, this,
                &SettingsModel::meetingRemindersChanged);
        // The notifications notice shows only while reminders are on.
        connect(m_services.defaults, &UserDefaults::meetingRemindersChanged, this, &SettingsModel::calendarChanged);
    }
    if (!m_services.logFolder)
        m_services.logFolder = [] { return EngineLogs::folder(); };
    connect(store, &MeetingStore::captureModeChanged, this, &SettingsModel::captureChanged);
    connect(store, &MeetingStore::recordingChanged, this, &SettingsModel::captureChanged);
    // The loop works because these signals share one signature. Each of them makes all engine
    // properties be read again, whichever part changed.
    for (auto changed : {&EngineSupervisor::speechChanged, &EngineSupervisor::notesChanged,
                         &EngineSupervisor::runtimeRootChanged, &EngineSupervisor::notesModelChanged,
                         &EngineSupervisor::statusChanged})
        connect(engines, changed, this, &SettingsModel::enginesChanged);
    // Runs last, once the services are in place; until the check answers, only the microphone is
    // offered.
    refresh();
}

// --- tabs ---------------------------------------------------------------

QList<SettingsTab> SettingsModel::tabs() const
{
    QList<SettingsTab> list{
        {QStringLiteral("Recording"), QStringLiteral("record.circle")},
        {QStringLiteral("Calendar"), QStringLiteral("calendar")},
        {QStringLiteral("Engines"), QStringLiteral("cpu")},
        {QStringLiteral("Storage"), QStringLiteral("internaldrive")},
    };
    // Appended at the end, so the positions of the other four tabs are the same with and without
    // it.
    if (m_updatesAvailable)
        list.append({QStringLiteral("Updates"), QStringLiteral("arrow.down.circle")});
    return list;
}

QVariantList SettingsModel::tabList() const
{
    QVariantList list;
    // SettingsTab is a plain struct whose fields QML cannot read, so each tab becomes a map with
    // the keys "title" and "symbol".
    for (const SettingsTab &tab : tabs())
        list.append(QVariantMap{{QStringLiteral("title"), tab.title}, {QStringLiteral("symbol"), tab.symbol}});
    return list;
}

void SettingsModel::setUpdatesAvailable(bool available)
{
    if (available == m_updatesAvailable)
        return;
    m_updatesAvailable = available;
    Q_EMIT tabsChanged();
}

// --- Recording ----------------------------------------------------------

QList<CaptureMode> SettingsModel::captureModes() const
{
    // The order here defines the index used by captureChoices(), captureIndex() and
    // chooseCapture(). With meeting audio, Microphone is index 1; without it, Microphone is index
    // 0.
    if (m_meetingAudioSupported)
        return {CaptureMode::Meeting, CaptureMode::Microphone};
    return {CaptureMode::Microphone};
}

QStringList SettingsModel::captureChoices() const
{
    QStringList choices;
    for (const CaptureMode mode : captureModes()) {
        choices.append(mode == CaptureMode::Meeting ? QStringLiteral("Microphone and meeting audio")
                                                    : QStringLiteral("Microphone only"));
    }
    return choices;
}

int SettingsModel::captureIndex() const
{
    // indexOf gives -1 for a mode not in the list, such as Meeting while meeting audio is
    // unsupported.
    return m_store ? int(captureModes().indexOf(m_store->captureMode())) : -1;
}

bool SettingsModel::captureEnabled() const
{
    return m_store && !m_store->recording();
}

void SettingsModel::chooseCapture(int index)
{
    const QList<CaptureMode> modes = captureModes();
    // The mode stays as it is during a recording. The index is checked against the current list:
    // when only the microphone is offered, index 1 is refused.
    if (!m_store || m_store->recording() || index < 0 || index >= modes.size())
        return;
    m_store->setCaptureMode(modes[index]);
    if (m_services.defaults)
        m_services.defaults->setCaptureMode(CaptureModes::rawValue(modes[index]));
}

// --- Calendar -----------------------------------------------------------

bool SettingsModel::meetingReminders() const
{
    // Without saved settings reminders count as on, which showsNotificationsOff() relies on too.
    return m_services.defaults ? m_services.defaults->meetingReminders() : true;
}

void SettingsModel::setMeetingReminders(bool on)
{
    if (on == meetingReminders())
        return;
    if (!m_services.defaults)
        return;
    m_services.defaults->setMeetingReminders(on);
    // Emitted after the value is saved, so the calendar store's refreshReminders() runs with the
    // new setting in place. A call that changes nothing returns earlier and plans nothing again.
    Q_EMIT remindersToggled();
}

void SettingsModel::setUpcoming(const QList<CalendarEvent> &upcoming)
{
    m_upcoming = upcoming;
    Q_EMIT upcomingChanged();
}

QString SettingsModel::calendarConnected() const
{
    // Cancelled events stay in m_upcoming and are left out only here: three events with one
    // cancelled read "2 calls this week".
    const auto calls = std::count_if(m_upcoming.begin(), m_upcoming.end(),
                                     [](const CalendarEvent &event) { return !event.source.cancelled; });
    return QStringLiteral("Connected \u00B7 %1 calls this week").arg(calls);
}

QString SettingsModel::calendarCaption()
{
    return platformText(PlatformText::CalendarSettingsCaption);
}

QString SettingsModel::notificationsOffNotice()
{
    return platformText(PlatformText::ReminderNotificationsOff);
}

QString SettingsModel::openCalendarSettingsText()
{
    return platformText(PlatformText::CalendarAccountsButton);
}

void SettingsModel::setCalendar(DesktopCalendarStore *calendar)
{
    // Stops the previous calendar's signals from reaching this model before another one takes its
    // place.
    if (m_calendar)
        disconnect(m_calendar, nullptr, this, nullptr);
    m_calendar = calendar;
    if (calendar) {
        connect(calendar, &DesktopCalendarStore::accessChanged, this, &SettingsModel::calendarChanged);
        connect(calendar, &DesktopCalendarStore::notificationsOffChanged, this, &SettingsModel::calendarChanged);
        // The signal carries no list that is used here; the slot reads the current one from
        // m_calendar, which is therefore set before connecting.
        connect(calendar, &DesktopCalendarStore::upcomingChanged, this,
                [this] { setUpcoming(m_calendar->upcoming()); });
        connect(this, &SettingsModel::remindersToggled, calendar, &DesktopCalendarStore::refreshReminders);
        // The signal reports later changes only, so the list the calendar already holds is taken
        // now.
        setUpcoming(calendar->upcoming());
    }
    // Also emitted for a null calendar, so that the access word and both flags are read again.
    Q_EMIT calendarChanged();
}

QString SettingsModel::calendarAccess() const
{
    // A missing calendar is treated as one not asked yet, so the tab offers to connect.
    switch (m_calendar ? m_calendar->access() : DesktopCalendarStore::Access::NotAsked) {
    case DesktopCalendarStore::Access::Granted:
        return QStringLiteral("granted");
    case DesktopCalendarStore::Access::Denied:
        return QStringLiteral("denied");
    case DesktopCalendarStore::Access::NotAsked:
        break;
    }
    return QStringLiteral("notAsked");
}

bool SettingsModel::remindersEnabled() const
{
    return m_calendar && m_calendar->access() == DesktopCalendarStore::Access::Granted;
}

bool SettingsModel::showsNotificationsOff() const
{
    // All three must hold: a calendar, its notifications flag and the reminders setting. This is
    // why the constructor forwards a change of that setting to calendarChanged as well.
    return m_calendar && m_calendar->notificationsOff() && meetingReminders();
}

void SettingsModel::connectCalendar()
{
    if (m_calendar)
        m_calendar->requestAccess();
}

void SettingsModel::openCalendarSettings()
{
    if (m_calendar)
        m_calendar->openPrivacySettings();
}

// --- Engines ------------------------------------------------------------

QString SettingsModel::stateWord(const EngineState &state)
{
    return engineStateWord(state);
}

QString SettingsModel::speechWord() const
{
    return m_engines ? stateWord(m_engines->speech()) : QString();
}

QString SettingsModel::notesWord() const
{
    return m_engines ? stateWord(m_engines->notes()) : QString();
}

QString SettingsModel::engineFiles() const
{
    if (m_engines && m_engines->runtimeRoot())
        return QDir::toNativeSeparators(*m_engines->runtimeRoot());
    return QStringLiteral("Not set");
}

bool SettingsModel::processorOnly() const
{
    return EngineLayout::processorOnly();
}

bool SettingsModel::fastModeEnabled() const
{
    // Depends on the recording state rather than the engines, hence its notification through
    // captureChanged.
    return m_store && !m_store->recording();
}

bool SettingsModel::startSpeechEnabled() const
{
    // True in every state but Ready, including while the engine is in some other state than
    // stopped.
    return m_engines && !m_engines->speech().is(EngineState::Kind::Ready);
}

NotesModelState SettingsModel::notesModel() const
{
    return m_engines ? m_engines->notesModel() : NotesModelState();
}

QString SettingsModel::notesModelWord() const
{
    const NotesModelState state = notesModel();
    // A line from the download text wins over the fixed words below. Only a state without one
    // reaches the switch, where everything but Ready and NotNeeded ends as "Not downloaded".
    if (const std::optional<QString> line = NotesDownloadText::sidebar(state))
        return *line;
    switch (state.kind()) {
    case NotesModelState::Kind::Ready:
        return QStringLiteral("Installed");
    case NotesModelState::Kind::NotNeeded:
        return QStringLiteral("Not needed");
    case NotesModelState::Kind::Downloading:
    case NotesModelState::Kind::Failed:
    case NotesModelState::Kind::Missing:
    case NotesModelState::Kind::Verifying:
        break;
    }
    return QStringLiteral("Not downloaded");
}

QString SettingsModel::notesServerHint() const
{
    // Empty without a supervisor as well, since then nothing is known about notes.
    if (!m_engines || m_engines->notesAvailable())
        return {};
    return platformText(PlatformText::NotesServerHowTo);
}

QString SettingsModel::fastModeCaption()
{
    return platformText(PlatformText::FastModeCrashed);
}

void SettingsModel::startSpeech()
{
    if (m_engines)
        m_engines->startSpeech();
}

void SettingsModel::tryFastMode()
{
    // Tests the condition again, because a recording may have begun after the button was drawn.
    if (m_engines && fastModeEnabled())
        m_engines->tryFastMode();
}

void SettingsModel::chooseEngineFiles(const QString &folder)
{
    if (m_engines && !folder.isEmpty())
        m_engines->setRuntimeRoot(folder);
}

void SettingsModel::showEngineLogs()
{
    // Before an engine first started there is no folder to show.
    const std::optional<QString> folder = m_services.logFolder();
    if (folder && QDir(*folder).exists())
        m_services.openFolder(*folder);
}

// --- Storage ------------------------------------------------------------

QString SettingsModel::showInFileManagerText()
{
    return platformText(PlatformText::ShowInFileManager);
}

QString SettingsModel::deletedMeetingsCaption()
{
    return platformText(PlatformText::DeletedMeetingsErased);
}

void SettingsModel::showLibrary()
{
    // A store may have no repository, and then there is no root folder to open.
    if (m_store && m_store->repository())
        m_services.openFolder(m_store->repository()->root());
}

void SettingsModel::showWelcomeAgain()
{
    if (m_services.defaults)
        m_services.defaults->setOnboardingDone(false);
}

// --- Updates ------------------------------------------------------------

QString SettingsModel::version(const std::optional<QString> &shortVersion, const std::optional<QString> &build)
{
    // Both values go into one arg() call, which fills the places in a single pass, so a "%2"
    // inside the first value is left alone. Two missing values give "? (?)".
    return QStringLiteral("%1 (%2)").arg(shortVersion.value_or(QStringLiteral("?")),
                                         build.value_or(QStringLiteral("?")));
}

QString SettingsModel::version() const
{
    const QString built = AppInfo::buildVersion();
    // An empty build version counts as missing. The one known string serves as both parts: "1.2"
    // reads "1.2 (1.2)".
    const std::optional<QString> known = built.isEmpty() ? std::nullopt : std::optional(built);
    return version(known, known);
}

// --- access -------------------------------------------------------------

void SettingsModel::refresh()
{
    // The returned task is not awaited; a QCoro task starts at once and runs on after its handle
    // is dropped.
    if (m_services.access)
        checkAccess();
}

QCoro::Task<> SettingsModel::checkAccess()
{
    // The model may be destroyed while the check is pending, so a guarded pointer is kept in the
    // coroutine. The local shared pointer likewise keeps the access object alive until the answer
    // arrives.
    QPointer<SettingsModel> self(this);
    const std::shared_ptr<AudioAccess> access = m_services.access;
    const AudioAccessState state = co_await access->check();
    // The guard must be tested first, since comparing reads a member of this object. An unchanged
    // answer emits nothing, so repeated refreshes do not disturb the view.
    if (!self || state.meetingAudioSupported == m_meetingAudioSupported)
        co_return;
    m_meetingAudioSupported = state.meetingAudioSupported;
    Q_EMIT captureChanged();
}

} // namespace kolvi
