// The start of a recording: choosing the meeting, the live session, the
// capture with its fallback to the microphone alone, and the callbacks the
// recorders and the session are given.

#include "store/MeetingStore.h"

#include "PlatformTexts.h"
#include "async/Latch.h"
#include "audio/CaptureLevels.h"
#include "calendar/PendingReminders.h"
#include "engines/EngineSupervisor.h"
#include "records/MeetingStatus.h"
#include "speech/LiveSpeech.h"
#include "store/FailureText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFutureWatcher>
#include <QLocale>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace kolvi {
namespace {

const QString meetingFile = QStringLiteral("meeting.wav");
const QString microphoneFile = QStringLiteral("microphone.wav");
const QString systemFile = QStringLiteral("system.wav");

// A scheduled calendar call that has not been recorded into yet.
bool isCalendarMeeting(const Meeting &meeting)
{
    return meeting.source
        && (meeting.source->provider == QStringLiteral("googlecalendar")
            || meeting.source->provider == QStringLiteral("eventkit"))
        && !meeting.source->cancelled && !meeting.audioFilename;
}

// "Meeting · " and the date and time in the user's short form.
QString newMeetingTitle()
{
    return QStringLiteral("Meeting \u00B7 ")
        + QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
}

} // namespace

void MeetingStore::setStatus(const QUuid &meetingID, const QString &status)
{
    Meeting *found = findMeeting(meetingID);
    if (!found)
        return;
    found->status = status;
    changed(meetingID);
    persist(meetingID);
}

QCoro::Task<> MeetingStore::startRecording()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_recording || m_busy || !m_repository)
        co_return;
    const QPointer<MeetingStore> self(this);
    setBusy(true);
    setError(std::nullopt);
    setPartial(QString());
    setPartialTurns({});
    m_captureFailedDuringStart.reset();

    // The meeting that receives the audio.
    QUuid id;
    std::optional<MeetingSource> source;
    std::optional<QString> notCreated;
    try {
        std::optional<Meeting> taken = selected();
        if (!taken || !isCalendarMeeting(*taken)) {
            taken.reset();
            if (m_calendarLookup) {
                if (const std::optional<CalendarEvent> event = m_calendarLookup()) {
                    const QString key = event->source.key();
                    const bool recorded = std::any_of(m_meetings.cbegin(), m_meetings.cend(), [&key](const Meeting &m) {
                        return m.source && m.source->key() == key && m.audioFilename;
                    });
                    if (!recorded && useCalendarEvent(*event)) {
                        if (std::optional<Meeting> now = selected(); now && isCalendarMeeting(*now))
                            taken = std::move(now);
                    }
                }
            }
        }
        if (!taken)
            taken = create(newMeetingTitle());
        id = taken->id;
        source = taken->source;
    } catch (...) {
        notCreated = failureText(std::current_exception());
    }
    if (notCreated) {
        co_await failStart(QUuid(), false, *notCreated);
        co_return;
    }
    setRecordingID(id);
    const QString folder = m_repository->directory(id);
    const QString fileName = m_captureMode == CaptureMode::Meeting ? meetingFile : microphoneFile;
    if (Meeting *found = findMeeting(id)) {
        found->audioFilename = fileName;
        found->status = MeetingStatus::preparingMicrophone;
        changed(id);
        persist(id);
    }

    co_await checkRuntime();
    if (!self)
        co_return;

    // Live transcription, when the engine answers.
    if (m_runtimeReady) {
        std::shared_ptr<LiveSpeech> session = LiveSpeech::create(m_options.speechBaseURL, m_options.portListeners);
        const std::weak_ptr<Handle> handle = m_handle;
        const std::weak_ptr<LiveSpeech> weakSession = session;
        auto onEvent = [handle, id](SpeechEvent event) { return deliverEvent(handle, id, std::move(event)); };
        auto onError = [handle, weakSession, id](std::exception_ptr error) {
            const QString text = failureText(error);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [handle, weakSession, id, text] {
                    const std::shared_ptr<Handle> store = handle.lock();
                    const std::shared_ptr<LiveSpeech> failed = weakSession.lock();
                    if (store && failed)
                        store->store->liveFailed(id, failed.get(), text);
                },
                Qt::QueuedConnection);
        };
        bool connected = false;
        try {
            co_await session->connect(std::move(onEvent), std::move(onError));
            connected = true;
        } catch (...) {
        }
        if (!self)
            co_return;
        if (connected) {
            m_live = session;
            // A session that closed before it was taken as the live one
            // counts as a live failure, not as a live transcript.
            if (session->phase() == LiveSpeech::Phase::Closed) {
                QString text;
                try {
                    co_await session->finish();
                } catch (...) {
                    text = failureText(std::current_exception());
                }
                if (!self)
                    co_return;
                liveFailed(id, session.get(), text);
            }
        } else {
            session->cancel();
            setError(QStringLiteral("Live transcription unavailable. Audio will still be recorded locally."));
        }
    }

    // The PCM handler keeps the session that is live now.
    const std::shared_ptr<LiveSpeech> session = m_live;
    m_levels->reset(m_captureMode == CaptureMode::Meeting);
    if (m_captureMode == CaptureMode::Meeting) {
        m_systemRecorder = m_options.recorders.meeting();
        RecorderOutcome outcome =
            co_await runRecorder(m_systemRecorder, true, folder + u'/' + meetingFile, session, id);
        if (!self)
            co_return;
        if (outcome.failure) {
            std::shared_ptr<CaptureRecorder> failed = std::exchange(m_systemRecorder, {});
            // A start that did not answer in time still runs, and would write
            // the microphone's file too: no fallback beside it (a sound
            // server that does not answer would not serve the microphone
            // either).
            if (outcome.abandoned) {
                co_await failStart(id, true, *outcome.failure);
                co_return;
            }
            // Fall back to the microphone alone; the call's files go.
            co_await dropRecorder(std::move(failed), id);
            if (!self)
                co_return;
            QFile::remove(folder + u'/' + meetingFile);
            QFile::remove(folder + u'/' + systemFile);
            m_recorder = m_options.recorders.microphone();
            m_levels->reset(false);
            outcome = co_await runRecorder(m_recorder, true, folder + u'/' + microphoneFile, session, id);
            if (!self)
                co_return;
            if (outcome.failure) {
                if (outcome.abandoned)
                    m_recorder.reset();
                co_await failStart(id, true, *outcome.failure);
                co_return;
            }
            if (Meeting *found = findMeeting(id)) {
                found->audioFilename = microphoneFile;
                changed(id);
                persist(id);
            }
            setError(platformText(PlatformText::MicrophoneOnlyFallback));
        }
    } else {
        m_recorder = m_options.recorders.microphone();
        const RecorderOutcome outcome =
            co_await runRecorder(m_recorder, true, folder + u'/' + microphoneFile, session, id);
        if (!self)
            co_return;
        if (outcome.failure) {
            if (outcome.abandoned)
                m_recorder.reset();
            co_await failStart(id, true, *outcome.failure);
            co_return;
        }
    }

    setRecording(true);
    setRecordingStartedAt(m_options.now());
    if (source && m_options.reminders && EngineSupervisor::shouldRun())
        m_options.reminders->remove(ReminderPlan::identifier(source->key()));
    setStatus(id, m_live ? MeetingStatus::recordingLive : MeetingStatus::recordingOffline);
    setBusy(false);

    // A capture that failed while its start was awaited stops the recording
    // now, instead of leaving a recording that writes nothing.
    if (const std::optional<QString> failure = std::exchange(m_captureFailedDuringStart, std::nullopt)) {
        if (m_recordingID == id) {
            setError(QStringLiteral("Recording error: ") + *failure);
            co_await stopRecording(*failure);
        }
    }
}

QCoro::Task<> MeetingStore::failStart(QUuid meetingID, bool chosen, QString description)
{
    const QPointer<MeetingStore> self(this);
    if (std::shared_ptr<CaptureRecorder> recorder = std::exchange(m_recorder, {})) {
        co_await dropRecorder(std::move(recorder), meetingID);
        if (!self)
            co_return;
    }
    if (std::shared_ptr<CaptureRecorder> recorder = std::exchange(m_systemRecorder, {})) {
        co_await dropRecorder(std::move(recorder), meetingID);
        if (!self)
            co_return;
    }
    if (std::shared_ptr<LiveSpeech> session = std::exchange(m_live, {}))
        session->cancel();
    setRecordingID(std::nullopt);
    if (chosen)
        setStatus(meetingID, MeetingStatus::recordingDidNotStart);
    setError(description);
    setBusy(false);
}

namespace {

// One start or stop of a recorder, shared by the main thread and the pool
// thread that runs it. Whoever comes second decides: a call that finished
// before the deadline is used as it is; one that had not is abandoned, and
// its thread then stops the recorder itself once the start returns.
struct RecorderCall {
    std::mutex mutex;
    bool finished = false;
    bool abandoned = false;
    // While open, the recorder's handlers reach the session, the meters and
    // the store; closed when the recorder is abandoned.
    std::atomic<bool> open{true};
};

} // namespace

QCoro::Task<MeetingStore::RecorderOutcome> MeetingStore::runRecorder(std::shared_ptr<CaptureRecorder> recorder,
                                                                     bool start, QString path,
                                                                     std::shared_ptr<LiveSpeech> session,
                                                                     QUuid meetingID)
{
    auto call = std::make_shared<RecorderCall>();
    CaptureRecorder::PcmHandler onPCM;
    CaptureRecorder::ErrorHandler onError;
    CaptureRecorder::LevelsHandler onLevels;
    if (start) {
        // PCM goes straight from the recorder's thread to the session.
        if (session)
            onPCM = [session, call](const QByteArray &pcm) {
                if (call->open.load(std::memory_order_acquire))
                    session->append(pcm);
            };
        else
            onPCM = [](const QByteArray &) {};
        onError = [call, report = captureErrorHandler(meetingID)](const Failure &error) {
            if (call->open.load(std::memory_order_acquire))
                report(error);
        };
        CaptureLevels *levels = m_levels.get();
        onLevels = [levels, call](float microphone, std::optional<float> level) {
            if (call->open.load(std::memory_order_acquire))
                levels->report(microphone, level);
        };
    }
    // Starting and stopping may block on the sound server: off the main
    // thread, with one overall deadline.
    QFuture<std::optional<QString>> future = QtConcurrent::run([recorder, start, path, onPCM, onError, onLevels, call] {
        std::optional<QString> failure;
        try {
            if (start)
                recorder->start(path, onPCM, onError, onLevels);
            else
                recorder->stop();
        } catch (...) {
            failure = failureText(std::current_exception());
        }
        bool stopNow = false;
        {
            const std::lock_guard lock(call->mutex);
            call->finished = true;
            stopNow = call->abandoned && start && !failure;
        }
        // Nobody waits for this recorder any more, and nobody else touches
        // it: it records nothing further.
        if (stopNow) {
            try {
                recorder->stop();
            } catch (...) {
            }
        }
        return failure;
    });
    QFutureWatcher<std::optional<QString>> watcher;
    Latch done;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &done, &Latch::open);
    watcher.setFuture(future);
    if (!co_await done.wait(m_options.recorderDeadline)) {
        const std::lock_guard lock(call->mutex);
        if (!call->finished) {
            call->abandoned = true;
            call->open.store(false, std::memory_order_release);
            co_return RecorderOutcome{
                start ? QStringLiteral(
                            "Audio capture failed while starting. Check recording permissions and audio devices.")
                      : QStringLiteral("The sound server did not answer while the recording was stopped."),
                start};
        }
    }
    // Finished, in time or just after: its own answer counts.
    co_return RecorderOutcome{future.result(), false};
}

QCoro::Task<> MeetingStore::dropRecorder(std::shared_ptr<CaptureRecorder> recorder, QUuid meetingID)
{
    if (!recorder)
        co_return;
    co_await runRecorder(std::move(recorder), false, QString(), nullptr, meetingID);
}

CaptureRecorder::ErrorHandler MeetingStore::captureErrorHandler(const QUuid &meetingID) const
{
    const std::weak_ptr<Handle> handle = m_handle;
    const QUuid id = meetingID;
    return [handle, id](const Failure &error) {
        const QString text = error.message();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [handle, id, text] {
                if (const std::shared_ptr<Handle> store = handle.lock())
                    store->store->captureFailed(id, text);
            },
            Qt::QueuedConnection);
    };
}

} // namespace kolvi
