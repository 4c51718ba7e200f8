/*
 * Rebuilds the shown draft as plain values for the view: update() reads the meeting from the
 * store, sorts its note items into summaries, decisions and to-dos, and ends with one changed()
 * for all of them. The flags computed there also gate the actions, so play() and copyToNotes() do
 * nothing while theirs is false. A copy reaches the meeting through the store's setNotes.
 */
#include "notes/NotesDraftModel.h"

#include "PlatformTexts.h"
#include "notes/NotesDraftText.h"
#include "playback/AudioPlayback.h"
#include "presentation/StalenessCache.h"

#include <QVariantMap>

namespace kolvi {

NotesDraftModel::NotesDraftModel(QObject *parent)
    : MeetingViewModel(parent)
{
}

AudioPlayback *NotesDraftModel::playback() const
{
    return m_playback;
}

void NotesDraftModel::setPlayback(AudioPlayback *playback)
{
    if (m_playback == playback)
        return;
    m_playback = playback;
    Q_EMIT playbackChanged();
}

QString NotesDraftModel::headerText() const
{
    return m_stale ? QStringLiteral("Outdated draft: the transcript or speaker names changed since it was written.")
                   : platformText(PlatformText::DraftWrittenLocally);
}

void NotesDraftModel::play(double seconds)
{
    if (!m_playback || !m_timesEnabled)
        return;
    // Seeks before starting, so a paused player begins at the right moment. A playing one is not
    // toggled, as that would pause it.
    m_playback->seek(seconds);
    if (!m_playback->playing())
        m_playback->toggle();
}

void NotesDraftModel::copyToNotes()
{
    const Meeting *shown = meeting();
    if (!shown || !shown->generatedNotes || !m_copyEnabled)
        return;
    store()->setNotes(NotesDraftText::withCopy(shown->notes, *shown->generatedNotes), id());
}

void NotesDraftModel::update()
{
    // Cleared before the early return too, so a meeting without a draft shows no points of the
    // previous one.
    m_summaries.clear();
    m_decisions.clear();
    m_actions.clear();
    const Meeting *shown = meeting();
    if (!shown || !shown->generatedNotes) {
        m_stale = false;
        m_leftOut.clear();
        m_hasItems = m_timesEnabled = m_copyEnabled = false;
        Q_EMIT changed();
        return;
    }
    const GeneratedNotes &notes = *shown->generatedNotes;
    m_stale = StalenessCache::shared().isStale(*shown);
    m_leftOut = m_stale ? QString() : NotesDraftText::leftOut(notes).value_or(QString());
    m_hasItems = !notes.items.isEmpty();
    m_timesEnabled = !m_stale && store()->audioPath(*shown).has_value();
    m_copyEnabled = !m_stale && !store()->busy();
    for (const NoteItem &item : notes.items) {
        if (item.kind == NoteItem::Kind::Summary) {
            m_summaries.append(item.text);
            continue;
        }
        QStringList quotes;
        for (const NoteEvidence &evidence : item.evidence)
            quotes.append(NotesDraftText::quoteLine(*shown, notes, evidence));
        // Without a known moment the time is empty and the start falls back to 0.0, so the empty
        // text, not the number, tells it from a point that begins at 0.
        const std::optional<double> start = NotesDraftText::moment(notes, item);
        QVariantMap point{{QStringLiteral("text"), item.text},
                          {QStringLiteral("quotes"), quotes},
                          {QStringLiteral("time"), start ? Meeting::timestamp(*start) : QString()},
                          {QStringLiteral("start"), start.value_or(0.0)}};
        if (item.kind == NoteItem::Kind::Decision) {
            m_decisions.append(point);
            continue;
        }
        // Reached by items that are neither summary nor decision. ownerGiven lets the view tell a
        // real owner from the fallback text in owner.
        point.insert(QStringLiteral("owner"), NotesDraftText::owner(*shown, item));
        point.insert(QStringLiteral("ownerGiven"), item.owner.has_value());
        point.insert(QStringLiteral("due"), NotesDraftText::due(item));
        m_actions.append(point);
    }
    Q_EMIT changed();
}

void NotesDraftModel::follow(MeetingStore &store)
{
    // copyEnabled depends on busy(), which the signals connected by the base class don't announce.
    connect(&store, &MeetingStore::busyChanged, this, [this] { update(); });
}

} // namespace kolvi
