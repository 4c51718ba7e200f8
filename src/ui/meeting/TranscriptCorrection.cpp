/*
 * Holds the draft of one turn's correction, apart from the store until save(). The turn is a copy
 * made at construction, so later changes in the store alter neither the subtitle nor the original
 * text.
 */
#include "meeting/TranscriptCorrection.h"

#include "records/Meeting.h"
#include "store/MeetingStore.h"

namespace kolvi {

TranscriptCorrection::TranscriptCorrection(MeetingStore *store, const QUuid &meetingID, const TranscriptTurn &turn,
                                           const QString &speaker, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_meetingID(meetingID)
    , m_turn(turn)
    , m_speaker(speaker)
    , m_text(turn.text())
{
}

void TranscriptCorrection::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

QString TranscriptCorrection::subtitle() const
{
    return m_speaker + QStringLiteral(" \u00B7 ") + Meeting::timestamp(m_turn.start);
}

void TranscriptCorrection::useOriginal()
{
    setText(m_turn.originalText);
}

void TranscriptCorrection::save()
{
    if (m_store)
        m_store->editTurn(m_turn.id, m_text, m_meetingID);
    // Emitted even when the store is already gone, so the editor can still close; the draft is
    // then written nowhere.
    Q_EMIT saved();
}

} // namespace kolvi
