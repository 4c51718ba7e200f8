// A running recording and its end: live events folded into the transcript,
// the failure handlers of the session and the capture, the stop, and the
// naming of speakers from the saved tracks.

#include "store/MeetingStore.h"

#include "async/Latch.h"
#include "records/MeetingStatus.h"
#include "speech/LiveSpeech.h"
#include "speech/SpeakerAttribution.h"
#include "speech/SpeechEvent.h"
#include "store/FailureText.h"

#include <QCoroFuture>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace kolvi {

QCoro::Task<> MeetingStore::deliverEvent(std::weak_ptr<Handle> handle, QUuid meetingID, SpeechEvent event)
{
    if (const std::shared_ptr<Handle> store = handle.lock())
        store->store->receive(event, meetingID);
    co_return;
}

void MeetingStore::receive(const SpeechEvent &event, const QUuid &meetingID)
{
    if (m_recordingID != meetingID)
        return;
    const QString speaker = QStringLiteral("Speaker");
    if (event.type.endsWith(QStringLiteral(".delta"))) {
        if (event.transcript)
            setPartial(*event.transcript);
        else if (event.delta)
            setPartial(m_partial + *event.delta);
        setPartialTurns(TranscriptTurn::group(event.words.value_or(QList<TranscriptWord>()), speaker, 0));
    } else if (event.type.endsWith(QStringLiteral(".completed"))) {
        const QList<TranscriptTurn> turns =
            TranscriptTurn::group(event.words.value_or(QList<TranscriptWord>()), speaker, 0);
        if (!turns.isEmpty()) {
            appendFinalizedTurns(turns, meetingID);
        } else if (event.transcript && !event.transcript->isEmpty()) {
            if (Meeting *found = findMeeting(meetingID)) {
                TranscriptTurn placeholder;
                placeholder.id = QUuid::createUuid();
                placeholder.start = found->turns.isEmpty() ? 0 : found->turns.turnEnd(found->turns.size() - 1);
                // Never a turn that ends before it starts.
                placeholder.end = std::max(placeholder.start, event.audio_processed.value_or(placeholder.start));
                placeholder.speaker = QStringLiteral("Unassigned");
                placeholder.originalText = *event.transcript;
                found->turns.append(placeholder);
                changed(meetingID);
                persist(meetingID);
            }
        }
        setPartial(QString());
        setPartialTurns({});
    }
}

void MeetingStore::appendFinalizedTurns(const QList<TranscriptTurn> &turns, const QUuid &meetingID)
{
    Meeting *found = findMeeting(meetingID);
    if (!found)
        return;
    found->turns.append(turns);
    changed(meetingID);
    persist(meetingID);
}

void MeetingStore::liveFailed(const QUuid &meetingID, const LiveSpeech *session, const QString &description)
{
    if (m_recordingID != meetingID || !m_live || m_live.get() != session)
        return;
    setError(QStringLiteral("Live transcription interrupted: ") + description
             + QStringLiteral(". Recording continues locally."));
    std::exchange(m_live, {})->cancel();
    setPartial(QString());
    setPartialTurns({});
    if (m_recording)
        setStatus(meetingID, MeetingStatus::recordingOffline);
}

QCoro::Task<> MeetingStore::captureFailed(QUuid meetingID, QString description)
{
    if (m_recordingID != meetingID)
        co_return;
    setError(QStringLiteral("Recording error: ") + description);
    if (!m_recording) {
        // The start is still under way (or the stop already is): the start
        // stops the recording once it completes.
        m_captureFailedDuringStart = description;
        co_return;
    }
    co_await stopRecording(description);
}

QCoro::Task<> MeetingStore::stopRecording(std::optional<QString> captureError,
                                          std::optional<std::chrono::milliseconds> liveWait)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!m_recording || !m_recordingID)
        co_return;
    const QPointer<MeetingStore> self(this);
    const QUuid id = *m_recordingID;
    setRecording(false);
    setBusy(true);
    setRecordingStartedAt(std::nullopt);
    bool failed = captureError.has_value();

    if (std::shared_ptr<CaptureRecorder> recorder = std::exchange(m_recorder, {})) {
        const std::optional<QString> failure = co_await runRecorder(recorder, false, QString(), nullptr, id);
        if (!self)
            co_return;
        if (failure) {
            setError(QStringLiteral("Microphone capture could not be finalized. Saved audio may be incomplete: ")
                     + *failure);
            failed = true;
        }
    }
    if (std::shared_ptr<CaptureRecorder> recorder = std::exchange(m_systemRecorder, {})) {
        const std::optional<QString> failure = co_await runRecorder(recorder, false, QString(), nullptr, id);
        if (!self)
            co_return;
        if (failure) {
            setError(QStringLiteral("Capture stopped with an error. Saved audio remains available: ")
                     + *failure);
            failed = true;
        }
    }
    setStatus(id, MeetingStatus::finishingTranscript);

    // The session delivers its last results; recordingID stays set so that
    // they are applied and saved.
    enum class Live { None, Finished, Failed } live = Live::None;
    QString liveError;
    if (const std::shared_ptr<LiveSpeech> session = std::exchange(m_live, {})) {
        QTimer limit;
        if (liveWait) {
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, &limit, [raw = session.get()] { raw->cancel(); });
            limit.start(*liveWait);
        }
        try {
            co_await session->finish();
            live = Live::Finished;
        } catch (...) {
            live = Live::Failed;
            liveError = failureText(std::current_exception());
        }
        if (!self)
            co_return;
    }

    const QString finalStatus = failed                 ? MeetingStatus::captureIncomplete
                                : live == Live::Finished ? MeetingStatus::savedLive
                                                         : MeetingStatus::savedRetryTranscription;
    if (live == Live::Failed) {
        const QString incomplete = QStringLiteral("Live transcript may be incomplete: ") + liveError;
        if (!failed)
            setError(QStringLiteral("Audio was saved. ") + incomplete);
        else if (m_error && !m_error->isEmpty())
            setError(*m_error + u'\n' + incomplete);
        else
            setError(incomplete);
    }
    setPartial(QString());
    setPartialTurns({});
    setRecordingID(std::nullopt);
    m_captureFailedDuringStart.reset();
    setBusy(false);
    setStatus(id, finalStatus);
    attributeSpeakers(id);
}

// --- speaker naming ----------------------------------------------------------

void MeetingStore::attributeSpeakers(const QUuid &meetingID)
{
    if (!m_repository)
        return;
    const Meeting *found = meeting(meetingID);
    if (!found || found->turns.isEmpty())
        return;
    auto done = std::make_shared<Latch>();
    m_attributions.insert(meetingID, done);
    measureSpeakers(meetingID, found->turns, m_repository->directory(meetingID), done);
}

QCoro::Task<> MeetingStore::measureSpeakers(QUuid meetingID, QList<TranscriptTurn> turns, QString folder,
                                            std::shared_ptr<Latch> done)
{
    const QPointer<MeetingStore> self(this);
    // The future is named: a temporary in the co_await expression is not
    // safe with the compiler this builds with.
    QFuture<std::optional<QList<SpeakerAttribution::TurnLevels>>> measured =
        QtConcurrent::run(m_attributionPool.get(), [turns, folder] {
            try {
                return SpeakerAttribution::turnLevels(turns, folder);
            } catch (...) {
                return std::optional<QList<SpeakerAttribution::TurnLevels>>();
            }
        });
    const std::optional<QList<SpeakerAttribution::TurnLevels>> levels = co_await measured;
    if (!self) {
        done->open();
        co_return;
    }
    if (levels)
        applySpeakerNames(meetingID, *levels, turns);
    if (m_attributions.value(meetingID) == done)
        m_attributions.remove(meetingID);
    done->open();
}

void MeetingStore::applySpeakerNames(const QUuid &meetingID, const QList<SpeakerAttribution::TurnLevels> &levels,
                                     const QList<TranscriptTurn> &basedOn)
{
    Meeting *found = findMeeting(meetingID);
    if (!found)
        return;
    // Levels measured for other turns no longer fit.
    if (!std::equal(found->turns.cbegin(), found->turns.cend(), basedOn.cbegin(), basedOn.cend(),
                    [](const TranscriptTurn &a, const TranscriptTurn &b) { return a.id == b.id; }))
        return;
    const QMap<QString, QString> existing = found->speakerNames.value_or(QMap<QString, QString>());
    const QMap<QString, QString> names = SpeakerAttribution::names(
        levels, existing, QStringLiteral("You"), found->attendees.value_or(QList<QString>()));
    if (names == existing)
        return;
    found->speakerNames = names;
    changed(meetingID);
    persist(meetingID);
}

} // namespace kolvi
