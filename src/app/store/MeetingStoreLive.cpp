// A running recording and its end: live events folded into the transcript,
// the failure handlers of the session and the capture, the stop, and the
// naming of speakers from the saved tracks.

#include "store/MeetingStore.h"

#include "async/Latch.h"
#include "audio/CaptureLevels.h"
#include "records/MeetingStatus.h"
#include "speech/LiveSpeech.h"
#include "speech/SpeakerAttribution.h"
#include "speech/SpeakerNumbering.h"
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
    // Words without a speaker number get the number of the track that
    // carries their utterance, from the levels of the recording so far.
    QList<TranscriptWord> words = event.words.value_or(QList<TranscriptWord>());
    const bool numbered = SpeakerNumbering::numberUtterance(
        words, [levels = m_levels.get()](double from, double to) { return levels->levelsOver(from, to); });
    if (event.type.endsWith(QStringLiteral(".delta"))) {
        if (event.transcript)
            setPartial(*event.transcript);
        else if (event.delta)
            setPartial(m_partial + *event.delta);
        setPartialTurns(TranscriptTurn::group(words, speaker, 0));
    } else if (event.type.endsWith(QStringLiteral(".completed"))) {
        const QList<TranscriptTurn> turns = TranscriptTurn::group(words, speaker, 0);
        if (numbered)
            m_numberedFromTracks.insert(meetingID);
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
    m_stopping = true;
    setRecording(false);
    setBusy(true);
    setRecordingStartedAt(std::nullopt);
    bool failed = captureError.has_value();

    if (std::shared_ptr<CaptureRecorder> recorder = std::exchange(m_recorder, {})) {
        const RecorderOutcome outcome = co_await runRecorder(recorder, false, QString(), nullptr, id);
        if (!self)
            co_return;
        if (outcome.failure) {
            setError(QStringLiteral("Microphone capture could not be finalized. Saved audio may be incomplete: ")
                     + *outcome.failure);
            failed = true;
        }
    }
    if (std::shared_ptr<CaptureRecorder> recorder = std::exchange(m_systemRecorder, {})) {
        const RecorderOutcome outcome = co_await runRecorder(recorder, false, QString(), nullptr, id);
        if (!self)
            co_return;
        if (outcome.failure) {
            setError(QStringLiteral("Capture stopped with an error. Saved audio remains available: ")
                     + *outcome.failure);
            failed = true;
        }
    }
    setStatus(id, MeetingStatus::finishingTranscript);

    // The session delivers its last results; recordingID stays set so that
    // they are applied and saved.
    enum class Live { None, Finished, Failed } live = Live::None;
    QString liveError;
    if (const std::shared_ptr<LiveSpeech> session = std::exchange(m_live, {})) {
        m_finishing = session;
        m_finishingSince = std::chrono::steady_clock::now();
        // The transcript's allowance starts now, however long the recorders
        // took, also when a quit asked for it while they were stopping.
        std::optional<std::chrono::milliseconds> wait = liveWait;
        if (m_finishWait && (!wait || *m_finishWait < *wait))
            wait = m_finishWait;
        if (wait)
            limitLiveFinish(m_finishingSince + *wait);
        try {
            co_await session->finish();
            live = Live::Finished;
        } catch (...) {
            live = Live::Failed;
            liveError = failureText(std::current_exception());
        }
        if (!self)
            co_return;
        m_finishing.reset();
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
    stopEnded();
    attributeSpeakers(id);
}

void MeetingStore::limitLiveFinish(std::chrono::steady_clock::time_point deadline)
{
    if (!m_finishing)
        return;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Cut once the time is up, unless that session is done by then.
    QTimer::singleShot(std::max(left, std::chrono::milliseconds(0)), this,
                       [this, session = std::weak_ptr<LiveSpeech>(m_finishing)] {
                           if (const std::shared_ptr<LiveSpeech> finishing = session.lock();
                               finishing && finishing == m_finishing)
                               finishing->cancel();
                       });
}

void MeetingStore::stopEnded()
{
    m_stopping = false;
    m_finishWait.reset();
    for (const QPointer<Latch> &waiter : std::exchange(m_stopWaiters, {}))
        if (waiter)
            waiter->open();
}

QCoro::Task<> MeetingStore::finishStop(std::chrono::milliseconds liveWait)
{
    if (!m_stopping)
        co_return;
    const QPointer<MeetingStore> self(this);
    // The same allowance a stop gives its live transcript, counted from when
    // the transcript began to finish: now, if it has, else when it does.
    if (!m_finishWait || liveWait < *m_finishWait)
        m_finishWait = liveWait;
    limitLiveFinish(m_finishingSince + liveWait);
    Latch ended;
    m_stopWaiters.append(&ended);
    // Both recorders may take their deadline, then the live transcript its
    // wait; a little more for the saves.
    co_await ended.wait(2 * m_options.recorderDeadline + liveWait + std::chrono::seconds(5));
    if (self)
        m_stopWaiters.removeAll(&ended);
}

// --- speaker naming ----------------------------------------------------------

void MeetingStore::attributeSpeakers(const QUuid &meetingID)
{
    const bool numberedFromTracks = m_numberedFromTracks.remove(meetingID);
    if (!m_repository)
        return;
    const Meeting *found = meeting(meetingID);
    if (!found || found->turns.isEmpty())
        return;
    if (numberedFromTracks) {
        // The numbers already tell which track carried each utterance: the
        // microphone's is the user's, when the call's is there too.
        QSet<QString> labels;
        for (const TranscriptTurn &turn : found->turns)
            labels.insert(turn.speaker);
        saveSpeakerNames(meetingID, labels, SpeakerNumbering::userLabel(labels, QStringLiteral("Speaker")));
        return;
    }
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
    QSet<QString> labels;
    for (const SpeakerAttribution::TurnLevels &turn : levels)
        labels.insert(turn.speaker);
    saveSpeakerNames(meetingID, labels, SpeakerAttribution::localSpeaker(levels));
}

void MeetingStore::saveSpeakerNames(const QUuid &meetingID, const QSet<QString> &labels,
                                    const std::optional<QString> &user)
{
    Meeting *found = findMeeting(meetingID);
    if (!found)
        return;
    const QMap<QString, QString> existing = found->speakerNames.value_or(QMap<QString, QString>());
    const QMap<QString, QString> names = SpeakerAttribution::names(
        labels, user, existing, QStringLiteral("You"), found->attendees.value_or(QList<QString>()));
    if (names == existing)
        return;
    found->speakerNames = names;
    changed(meetingID);
    persist(meetingID);
}

} // namespace kolvi
