#include "store/MeetingStore.h"

#include "async/Latch.h"
#include "audio/CaptureLevels.h"
#include "connectors/ConnectionStore.h"
#include "engines/HealthProbe.h"
#include "speech/LiveSpeech.h"
#include "speech/SpeechClient.h"

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace kolvi {

MeetingStore::MeetingStore(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_captureMode(m_options.meetingAudioAvailable ? CaptureMode::Meeting : CaptureMode::Microphone)
{
    m_levels = std::make_unique<CaptureLevels>();
    // The connector files live beside an overriding library folder, else in
    // the application's own folder.
    std::optional<QString> connectionsRoot;
    if (m_options.storageRoot)
        connectionsRoot = QFileInfo(QDir::cleanPath(*m_options.storageRoot)).dir().filePath(QStringLiteral("connections"));
    m_connections = std::make_unique<ConnectionStore>(connectionsRoot);
    m_probe = std::make_unique<HealthProbe>(m_options.portListeners, std::chrono::seconds(2), this);
    m_handle = std::make_shared<Handle>(Handle{this});
    m_speech = new SpeechClient(m_options.portListeners, this);
    // Speaker naming measures audio in the background at low priority.
    m_attributionPool = std::make_unique<QThreadPool>();
    m_attributionPool->setMaxThreadCount(1);
    m_attributionPool->setThreadPriority(QThread::LowPriority);
    // Meetings changed in place are kept compact again once the change is
    // done (see compactMeetings()).
    connect(this, &MeetingStore::meetingsChanged, this, &MeetingStore::scheduleCompaction);
    connect(this, &MeetingStore::meetingChanged, this, &MeetingStore::scheduleCompaction);
    openLibrary();
}

MeetingStore::~MeetingStore()
{
    // Callbacks still on their way find no store from here on.
    m_handle.reset();
    if (m_live)
        m_live->cancel();
    m_attributionPool->waitForDone();
}

// --- published state -----------------------------------------------------

void MeetingStore::setCaptureMode(CaptureMode mode)
{
    m_captureMode = mode;
    Q_EMIT captureModeChanged();
}

void MeetingStore::setSelectedID(std::optional<QUuid> id)
{
    m_selectedID = id;
    Q_EMIT selectedIDChanged();
    // A selected meeting is always among the checked ones; no selection, no
    // checks.
    if (m_selectedID && !m_librarySelection.contains(*m_selectedID))
        setLibrarySelection({*m_selectedID});
    else if (!m_selectedID && !m_librarySelection.isEmpty())
        setLibrarySelection({});
}

void MeetingStore::setLibrarySelection(QSet<QUuid> ids)
{
    m_librarySelection = std::move(ids);
    Q_EMIT librarySelectionChanged();
    // A single checked meeting is the selected one.
    if (m_librarySelection.size() == 1 && m_selectedID != *m_librarySelection.cbegin())
        setSelectedID(*m_librarySelection.cbegin());
}

void MeetingStore::setPendingUndo(std::optional<DeletionReceipt> receipt)
{
    m_pendingUndo = std::move(receipt);
    Q_EMIT pendingUndoChanged();
}

void MeetingStore::setRecording(bool recording)
{
    m_recording = recording;
    Q_EMIT recordingChanged();
}

void MeetingStore::setBusy(bool busy)
{
    m_busy = busy;
    Q_EMIT busyChanged();
}

void MeetingStore::setRuntimeReady(bool ready)
{
    m_runtimeReady = ready;
    Q_EMIT runtimeReadyChanged();
}

void MeetingStore::setNotesRuntimeReady(bool ready)
{
    m_notesRuntimeReady = ready;
    Q_EMIT notesRuntimeReadyChanged();
}

void MeetingStore::setRecordingStartedAt(std::optional<Timestamp> at)
{
    m_recordingStartedAt = at;
    Q_EMIT recordingStartedAtChanged();
}

void MeetingStore::setPartial(QString text)
{
    m_partial = std::move(text);
    Q_EMIT partialChanged();
}

void MeetingStore::setPartialTurns(QList<TranscriptTurn> turns)
{
    m_partialTurns = std::move(turns);
    Q_EMIT partialTurnsChanged();
}

void MeetingStore::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void MeetingStore::setNotesProgress(QString text)
{
    m_notesProgress = std::move(text);
    Q_EMIT notesProgressChanged();
}

void MeetingStore::setNotesMeetingID(std::optional<QUuid> id)
{
    m_notesMeetingID = id;
    Q_EMIT notesMeetingIDChanged();
}

void MeetingStore::setSaveFailure(const QUuid &id, std::optional<QString> failure)
{
    if (failure)
        m_saveFailures.insert(id, *failure);
    else if (!m_saveFailures.remove(id))
        return;
    Q_EMIT saveFailuresChanged();
}

// --- derived values --------------------------------------------------------

const Meeting *MeetingStore::meeting(const QUuid &id) const
{
    const auto it = std::find_if(m_meetings.cbegin(), m_meetings.cend(), [&id](const Meeting &m) { return m.id == id; });
    return it == m_meetings.cend() ? nullptr : &*it;
}

Meeting *MeetingStore::findMeeting(const QUuid &id)
{
    const auto it = std::find_if(m_meetings.begin(), m_meetings.end(), [&id](const Meeting &m) { return m.id == id; });
    return it == m_meetings.end() ? nullptr : &*it;
}

void MeetingStore::changed(const QUuid &id)
{
    Q_EMIT meetingChanged(id);
}

void MeetingStore::scheduleCompaction()
{
    if (m_compactionScheduled)
        return;
    m_compactionScheduled = true;
    QMetaObject::invokeMethod(this, &MeetingStore::compactMeetings, Qt::QueuedConnection);
}

// A change to a turn in place (a correction, a new transcript) leaves its
// meeting's turns as a plain list; once control is back in the event loop,
// where nobody holds a reference into them, they become compact again and
// the draft's sources point at their words. The values stay the same, so
// nothing is announced.
void MeetingStore::compactMeetings()
{
    m_compactionScheduled = false;
    for (qsizetype i = 0; i < m_meetings.size(); ++i) {
        const Meeting &meeting = std::as_const(m_meetings)[i];
        const bool turnsPlain = !meeting.turns.isCompact() && !meeting.turns.isEmpty();
        const bool sourcesApart = meeting.generatedNotes && !meeting.generatedNotes->sources.isEmpty()
            && meeting.turns.isCompact() && !meeting.generatedNotes->sources.sharesTextWith(meeting.turns);
        if (!turnsPlain && !sourcesApart)
            continue;
        Meeting &changed = m_meetings[i];
        changed.turns.squeeze();
        if (changed.generatedNotes)
            changed.generatedNotes->sources.shareTextWith(changed.turns);
    }
}

std::optional<Meeting> MeetingStore::selected() const
{
    if (!m_selectedID)
        return std::nullopt;
    if (const Meeting *found = meeting(*m_selectedID))
        return *found;
    return std::nullopt;
}

std::optional<QString> MeetingStore::audioPath(const Meeting &meeting) const
{
    if (!m_repository || !meeting.audioFilename)
        return std::nullopt;
    const QString &name = *meeting.audioFilename;
    // Only a plain name of a file inside the meeting's own folder.
    if (name.isEmpty() || name == u'.' || name == QStringLiteral("..") || name.contains(u'/'))
        return std::nullopt;
    const QString path = m_repository->directory(meeting.id) + u'/' + name;
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

} // namespace kolvi
