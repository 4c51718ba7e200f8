// Transcribing saved audio without the live session: a meeting's recording
// again, or an audio file imported as a new meeting.

#include "store/MeetingStore.h"

#include "audio/AudioRecorder.h"
#include "library/MeetingHistory.h"
#include "records/MeetingStatus.h"
#include "speech/SpeakerNumbering.h"
#include "speech/SpeechClient.h"
#include "speech/SpeechResponse.h"
#include "store/FailureText.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

namespace kolvi {
namespace {

// Prefix of the errors retryTranscription() reports. An import has no earlier transcript to keep,
// so it reports its failures without it.
const QString retained = QStringLiteral("Saved audio and the previous transcript are retained: ");

} // namespace

// Replaces the words of an answer with ones numbered from the meeting's tracks and records in
// m_numberedFromTracks whether that worked. An empty result means only that the store was
// destroyed during the wait; failed numbering still returns the answer with its own words.
QCoro::Task<std::optional<SpeechResponse>> MeetingStore::numberAnswer(QUuid meetingID, SpeechResponse answer)
{
    // Dropped first, so a mark from an earlier transcription cannot outlive an answer that gets no
    // numbers.
    m_numberedFromTracks.remove(meetingID);
    if (!answer.words || !m_repository)
        co_return answer;
    // The worker gets its own copies of the words and the folder and touches no member of the
    // store, which may change or be destroyed while it runs.
    const QPointer<MeetingStore> self(this);
    // Reading the tracks takes as long as reading the speech in them: off
    // the main thread. Named, not a temporary in the co_await expression
    // (see measureSpeakers).
    QFuture<std::pair<QList<TranscriptWord>, bool>> numbering =
        QtConcurrent::run(m_attributionPool.get(), [words = *answer.words, folder = m_repository->directory(meetingID)] {
            QList<TranscriptWord> numbered = words;
            bool any = false;
            try {
                any = SpeakerNumbering::numberFromTracks(numbered, folder);
            } catch (...) {
                // Tracks that cannot be read give no numbers.
                return std::pair(words, false);
            }
            return std::pair(std::move(numbered), any);
        });
    auto [words, numbered] = co_await numbering;
    if (!self)
        co_return std::nullopt;
    answer.words = std::move(words);
    if (numbered)
        m_numberedFromTracks.insert(meetingID);
    co_return answer;
}

// Turns the answer into the meeting's transcript, then announces and saves it. The meeting is
// looked up by id because it may have gone during the wait; then nothing happens.
void MeetingStore::applyAnswer(const QUuid &meetingID, const SpeechResponse &answer, bool removeNames)
{
    Meeting *found = findMeeting(meetingID);
    if (!found)
        return;
    QList<TranscriptTurn> turns =
        TranscriptTurn::group(answer.words.value_or(QList<TranscriptWord>()), QStringLiteral("Speaker"), 0);
    // An answer with text but no words would otherwise leave an empty transcript, so the whole
    // text becomes one unassigned turn.
    if (turns.isEmpty() && !answer.text.isEmpty())
        turns.append(TranscriptTurn(QUuid::createUuid(), 0, 0, QStringLiteral("Unassigned"), answer.text));
    found->turns = std::move(turns);
    found->status = MeetingStatus::transcribed;
    // Names given to the speakers of the replaced turns need not fit the new ones.
    if (removeNames)
        found->speakerNames.reset();
    changed(meetingID);
    persist(meetingID);
}

// Archives the record, transcribes its audio again and replaces the turns. Until applyAnswer()
// runs, the old transcript stays in place, so a failure on the way changes only the status and the
// error.
QCoro::Task<> MeetingStore::retryTranscription(QUuid meetingID)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_busy || m_recording || !m_repository)
        co_return;
    const Meeting *found = meeting(meetingID);
    if (!found)
        co_return;
    const std::optional<QString> audio = audioPath(*found);
    if (!audio)
        co_return;
    const QPointer<MeetingStore> self(this);
    // Set before the first co_await: a second call made during the wait finds the store busy and
    // returns.
    setBusy(true);
    setError(std::nullopt);
    try {
        // Without an archived copy the transcript is not replaced, so a failure here ends the
        // retry before the engine is asked.
        m_repository->archiveBeforeTranscription(*found);
    } catch (...) {
        setStatus(meetingID, MeetingStatus::transcriptionNeedsAttention);
        setError(retained + failureText(std::current_exception()));
        setBusy(false);
        co_return;
    }
    setStatus(meetingID, MeetingStatus::transcribing);
    // The record as kept, but for the status: any other change before the
    // answer comes is an edit.
    const QString archived = MeetingRestoration::revision(*meeting(meetingID));

    std::optional<SpeechResponse> answer;
    QString failure;
    try {
        answer = co_await m_speech->transcribe(*audio, m_options.speechBaseURL);
    } catch (...) {
        // Only the text is kept here. The store may be gone by now, and it is reported after the
        // check of self below.
        failure = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    if (!answer) {
        setStatus(meetingID, MeetingStatus::transcriptionNeedsAttention);
        setError(retained + failure);
        setBusy(false);
        co_return;
    }
    answer = co_await numberAnswer(meetingID, std::move(*answer));
    if (!self || !answer)
        co_return;
    // Edits made while the engine worked go into the history too before the
    // answer replaces them.
    if (const Meeting *current = meeting(meetingID); current && MeetingRestoration::revision(*current) != archived) {
        try {
            m_repository->archiveBeforeTranscription(*current);
        } catch (...) {
            // The new answer is dropped: applying it would overwrite edits that the history does
            // not hold.
            setStatus(meetingID, MeetingStatus::transcriptionNeedsAttention);
            setError(retained + failureText(std::current_exception()));
            setBusy(false);
            co_return;
        }
    }
    applyAnswer(meetingID, *answer, true);
    attributeSpeakers(meetingID);
    setBusy(false);
}

// Creates a meeting for the file, converts the audio into its folder, then transcribes that copy.
// Failures of these steps meet in the one catch block, which needs the store to be alive before it
// reports.
QCoro::Task<> MeetingStore::importAudio(QString path)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (m_busy || m_recording || !m_repository)
        co_return;
    const QPointer<MeetingStore> self(this);
    setBusy(true);
    setError(std::nullopt);
    // Stays empty until create() succeeds, which tells the catch block whether there is a meeting
    // to mark.
    std::optional<QUuid> id;
    try {
        // The title is the file name without its last suffix: "call.v2.mp3" gives "call.v2".
        id = create(QFileInfo(path).completeBaseName()).id;
        const QString target = m_repository->directory(*id) + QStringLiteral("/imported.wav");
        setStatus(*id, MeetingStatus::preparingAudio);
        // Named, not a temporary in the co_await expression (see
        // measureSpeakers).
        QFuture<std::optional<QString>> conversion = QtConcurrent::run([path, target] {
            // The worker returns the error text instead of throwing; an empty result means the
            // conversion succeeded. The text is thrown again as a Failure after the wait.
            try {
                AudioRecorder::convertFile(path, target);
                return std::optional<QString>();
            } catch (...) {
                return std::optional<QString>(failureText(std::current_exception()));
            }
        });
        const std::optional<QString> converted = co_await conversion;
        if (!self)
            co_return;
        if (converted)
            throw Failure(*converted);
        // The file name is recorded only after the conversion, so the record does not point to
        // audio that was not finished.
        if (Meeting *found = findMeeting(*id)) {
            found->audioFilename = QStringLiteral("imported.wav");
            found->status = MeetingStatus::transcribing;
            changed(*id);
            persist(*id);
        }
        const SpeechResponse transcribed = co_await m_speech->transcribe(target, m_options.speechBaseURL);
        if (!self)
            co_return;
        // An imported file has no microphone and call tracks: its words get
        // one number, and no speaker is named.
        const std::optional<SpeechResponse> answer = co_await numberAnswer(*id, transcribed);
        if (!self || !answer)
            co_return;
        applyAnswer(*id, *answer, false);
    } catch (...) {
        if (!self)
            co_return;
        if (id)
            setStatus(*id, MeetingStatus::importNeedsAttention);
        setError(failureText(std::current_exception()));
    }
    // Reached after success and failure alike; the early returns above are for a store that no
    // longer exists.
    setBusy(false);
}

} // namespace kolvi
