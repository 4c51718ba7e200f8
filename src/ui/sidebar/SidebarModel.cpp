/*
 * Gathers the store, the engine supervisor and the router into values for the sidebar. Reads go
 * straight to those objects, and their change signals are forwarded as a few grouped signals that
 * make the view read again. Actions go the other way, and those that depend on the recording state
 * check it before they call on. The one part that is driven rather than read is the clock, which
 * followRecordingStart() keeps in step with the store.
 */
#include "sidebar/SidebarModel.h"

#include "PlatformTexts.h"
#include "audio/MeetingAudioCheck.h"
#include "engines/EngineSupervisor.h"
#include "presentation/NotesDownloadText.h"
#include "store/MeetingStore.h"
#include "store/RecordingCoordinator.h"

namespace kolvi {

SidebarModel::SidebarModel(MeetingStore &store, EngineSupervisor &engines, AppRouter &router,
                           RecordingCoordinator &recording, QObject *parent)
    : SidebarModel(store, engines, router, recording, Options{}, parent)
{
}

SidebarModel::SidebarModel(MeetingStore &store, EngineSupervisor &engines, AppRouter &router,
                           RecordingCoordinator &recording, Options options, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_engines(engines)
    , m_router(router)
    , m_recording(recording)
    , m_options(std::move(options))
    , m_clock(m_options.clock)
{
    // The recording and busy flags together decide the button and menu states, so a change of
    // either announces them all.
    connect(&m_store, &MeetingStore::recordingChanged, this, &SidebarModel::recordingStateChanged);
    connect(&m_store, &MeetingStore::busyChanged, this, &SidebarModel::recordingStateChanged);
    // Both the flag and the start time are followed because they are announced separately;
    // whichever comes last leaves the clock right.
    connect(&m_store, &MeetingStore::recordingChanged, this, &SidebarModel::followRecordingStart);
    connect(&m_store, &MeetingStore::recordingStartedAtChanged, this, &SidebarModel::followRecordingStart);
    connect(&m_store, &MeetingStore::captureModeChanged, this, &SidebarModel::captureModeChanged);
    connect(&m_store, &MeetingStore::meetingsChanged, this, &SidebarModel::countsChanged);
    connect(&m_store, &MeetingStore::deletedMeetingsChanged, this, &SidebarModel::countsChanged);
    connect(&m_router, &AppRouter::pageChanged, this, &SidebarModel::pageChanged);
    // Without a check the offer is constant, so there is nothing to follow.
    if (m_options.meetingAudio)
        connect(m_options.meetingAudio, &MeetingAudioCheck::availableChanged, this,
                &SidebarModel::meetingAudioOfferedChanged);
    // One signal stands for every engine line, since a line may draw on more than one of these
    // states: showsNotesRow() reads the notes model and the availability of notes.
    for (auto changed : {&EngineSupervisor::speechChanged, &EngineSupervisor::notesChanged,
                         &EngineSupervisor::modelsChanged, &EngineSupervisor::notesModelChanged,
                         &EngineSupervisor::statusChanged})
        connect(&m_engines, changed, this, &SidebarModel::enginesChanged);
    // The connections report only later changes; this call picks up a recording that already runs
    // when the model is built.
    followRecordingStart();
}

// The clock runs only while a recording runs, from the store's start time.
void SidebarModel::followRecordingStart()
{
    // A recording whose start time is not set yet leaves the clock stopped at zero until the time
    // arrives.
    m_clock.setSince(m_store.recording() ? m_store.recordingStartedAt() : std::nullopt);
}

bool SidebarModel::recording() const
{
    return m_store.recording();
}

bool SidebarModel::recordEnabled() const
{
    // Busy blocks only a new start: recording and busy together still give true, so the stop stays
    // reachable.
    return m_store.recording() || !m_store.busy();
}

QString SidebarModel::recordTitle() const
{
    return m_store.recording() ? QStringLiteral("Stop recording") : QStringLiteral("New recording");
}

bool SidebarModel::captureEnabled() const
{
    return !m_store.busy() && !m_store.recording();
}

bool SidebarModel::connectionsEnabled() const
{
    return !m_store.busy() && !m_store.recording();
}

namespace {

// Shared by the menu choices and the label of the current choice, so that the two cannot differ.
const QString microphoneOnly = QStringLiteral("Microphone only");
const QString microphoneAndMeeting = QStringLiteral("Microphone and meeting audio");

} // namespace

QString SidebarModel::captureLabel() const
{
    return meetingAudioChosen() ? microphoneAndMeeting : microphoneOnly;
}

bool SidebarModel::meetingAudioChosen() const
{
    // Every mode other than Microphone counts as meeting audio, so a mode added to the enum would
    // too.
    return m_store.captureMode() != CaptureMode::Microphone;
}

QString SidebarModel::meetingAudioTitle()
{
    return microphoneAndMeeting;
}

QString SidebarModel::microphoneTitle()
{
    return microphoneOnly;
}

bool SidebarModel::meetingAudioOffered() const
{
    // The pointer turns null if the check is destroyed, and the choice then counts as offered, as
    // it does when no check was given.
    return !m_options.meetingAudio || m_options.meetingAudio->available();
}

int SidebarModel::meetingCount() const
{
    return int(m_store.meetings().size());
}

int SidebarModel::deletedCount() const
{
    return int(m_store.deletedMeetings().size());
}

bool SidebarModel::libraryRowSelected() const
{
    // Every page but Deleted selects the library row, so exactly one of the two rows is selected
    // at a time.
    return m_router.page() != AppRouter::Page::Deleted;
}

bool SidebarModel::deletedRowSelected() const
{
    return m_router.page() == AppRouter::Page::Deleted;
}

EngineRow SidebarModel::speechRow() const
{
    return EngineRow(m_engines.speech(), QStringLiteral("Speech engine"));
}

QString SidebarModel::speechModelText() const
{
    const ModelState &models = m_engines.models();
    if (!models.is(ModelState::Kind::Downloading))
        return {};
    // The cast cuts off decimals: a fraction of 0.429 shows 42%, and 100% appears only once the
    // fraction reaches 1.
    return QStringLiteral("Downloading speech model %1%").arg(qint64(models.fraction() * 100));
}

QString SidebarModel::notesDownloadText() const
{
    return NotesDownloadText(m_engines.notesModel()).sidebar().value_or(QString());
}

bool SidebarModel::notesDownloadFailed() const
{
    return m_engines.notesModel().is(NotesModelState::Kind::Failed);
}

bool SidebarModel::showsNotesRow() const
{
    // The download line and this row exclude each other: while sidebar() has a text, the row is
    // hidden even if notes are available.
    return !NotesDownloadText(m_engines.notesModel()).sidebar() && m_engines.notesAvailable();
}

EngineRow SidebarModel::notesRow() const
{
    return EngineRow(m_engines.notes(), QStringLiteral("Notes model"), QStringLiteral("Notes model on demand"));
}

QString SidebarModel::appName()
{
    return AppInfo::name();
}

QString SidebarModel::privacyNote()
{
    return platformText(PlatformText::RecordingsStayLocal);
}

void SidebarModel::toggleRecording()
{
    // Checked here as well as in the button's enabled state, because views can invoke this method
    // directly.
    if (recordEnabled())
        m_recording.toggle();
}

void SidebarModel::chooseCaptureMode(bool meetingAudio)
{
    // A choice made while recording or busy is dropped, not kept for later.
    if (captureEnabled())
        m_store.setCaptureMode(meetingAudio ? CaptureMode::Meeting : CaptureMode::Microphone);
}

void SidebarModel::checkMeetingAudio()
{
    if (m_options.meetingAudio)
        m_options.meetingAudio->refresh();
}

void SidebarModel::showLibrary()
{
    m_router.setPage(AppRouter::Page::Library);
}

void SidebarModel::showDeleted()
{
    m_router.setPage(AppRouter::Page::Deleted);
}

void SidebarModel::openConnections()
{
    if (connectionsEnabled())
        Q_EMIT connectionsRequested();
}

} // namespace kolvi
