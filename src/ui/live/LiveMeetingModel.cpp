/*
 * Keeps the live view's title, status, rows and clock in step with the meeting being shown.
 * Changes to the meeting rebuild everything in update, while partial speech refreshes only the
 * provisional rows and the empty text. New finished turns and new partial text also ask the view
 * to follow.
 */
#include "live/LiveMeetingModel.h"

#include "PlatformTexts.h"

namespace kolvi {

LiveMeetingModel::LiveMeetingModel(QObject *parent)
    : MeetingViewModel(parent)
    , m_clock(ElapsedTime::Options{[this] { return store() ? store()->now() : Timestamp::now(); },
                                   std::chrono::milliseconds(1000)})
{
    // Readiness belongs to the store, so replacing the store can change it without any signal from
    // the new one.
    connect(this, &MeetingViewModel::storeChanged, this, &LiveMeetingModel::notesRunningChanged);
}

CaptureLevels *LiveMeetingModel::levels() const
{
    return store() ? &store()->levels() : nullptr;
}

bool LiveMeetingModel::notesRunning() const
{
    return store() && store()->notesRuntimeReady();
}

QString LiveMeetingModel::callNotHeardText()
{
    return platformText(PlatformText::CallNotHeard);
}

void LiveMeetingModel::stop()
{
    if (store())
        store()->stopRecording();
}

void LiveMeetingModel::update()
{
    // Set before the meeting is looked at, so the clock follows the store's recording even when no
    // meeting is shown.
    m_clock.setSince(store() ? store()->recordingStartedAt() : std::nullopt);
    const Meeting *shown = meeting();
    if (!shown) {
        m_title.clear();
        m_liveOn = false;
        m_emptyText.clear();
        m_rows.setFinal({});
        m_rows.setProvisional({});
        // The mark for no meeting shown: the next one to appear sets its count without a request
        // to follow.
        m_turnCount = -1;
        Q_EMIT changed();
        return;
    }
    m_title = LiveTranscript::shownTitle(shown->title).value_or(QString());
    m_liveOn = LiveTranscript::liveOn(shown->status);
    m_rows.setFinal(LiveTranscript::finalRows(*shown));
    updateProvisional();
    Q_EMIT changed();
    // Asked for after the rows are in place. A meeting first shown with 12 turns goes from -1 to
    // 12 silently; the 13th turn makes the request.
    if (m_turnCount >= 0 && m_turnCount != shown->turns.size())
        Q_EMIT followRequested();
    m_turnCount = shown->turns.size();
}

void LiveMeetingModel::updateProvisional()
{
    const Meeting *shown = meeting();
    if (!shown || !store())
        return;
    m_rows.setProvisional(LiveTranscript::provisionalRows(*shown, store()->partialTurns(), store()->partial()));
    const QString empty = LiveTranscript::emptyText(*shown, store()->partial()).value_or(QString());
    // Partial text changes often, so changed is emitted only when the empty text really differs;
    // the rows are updated through m_rows itself.
    if (empty != m_emptyText) {
        m_emptyText = empty;
        Q_EMIT changed();
    }
}

void LiveMeetingModel::follow(MeetingStore &store)
{
    connect(&store, &MeetingStore::partialChanged, this, [this] {
        updateProvisional();
        Q_EMIT followRequested();
    });
    // Unlike partial text, a change of the partial turns alone does not ask the view to follow.
    connect(&store, &MeetingStore::partialTurnsChanged, this, [this] { updateProvisional(); });
    connect(&store, &MeetingStore::recordingStartedAtChanged, this,
            [this] { m_clock.setSince(this->store() ? this->store()->recordingStartedAt() : std::nullopt); });
    connect(&store, &MeetingStore::notesRuntimeReadyChanged, this, &LiveMeetingModel::notesRunningChanged);
}

} // namespace kolvi
