/*
 * Serves the turns of one meeting as list rows and carries out the actions on a single turn. The
 * model works on its own copy of the meeting, which reload() replaces whenever the store reports a
 * change or another store or meeting is set; rows therefore change only together with the model
 * signals that announce them. Whether rows are enabled follows the store's busy state, and whether
 * they can play also depends on the audio file and the player's hold. The actions find their turn
 * by id, not by row, so a reset in between cannot make them hit the wrong one.
 */
#include "meeting/TranscriptModel.h"

#include "base/Uuid.h"
#include "meeting/SpeakerSuggestions.h"
#include "meeting/TranscriptCorrection.h"
#include "playback/AudioPlayback.h"
#include "store/MeetingStore.h"

#include <algorithm>

namespace kolvi {
namespace {

// Every custom role is named in dataChanged, since a changed turn or speaker name is not traced to
// single roles. A new role has to be added here too, or views will not refresh it.
const QList<int> rowRoles{TranscriptModel::TurnIdRole,  TranscriptModel::SpeakerRole, TranscriptModel::DisplayNameRole,
                          TranscriptModel::TimeTextRole, TranscriptModel::TextRole,    TranscriptModel::EditedRole,
                          TranscriptModel::StartRole};

// Compares ids by position, so a turn that was added, removed or moved makes the lists differ,
// while an edited text does not.
bool sameTurnIDs(const TurnList &a, const TurnList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.turnId(i) != b.turnId(i))
            return false;
    }
    return true;
}

} // namespace

TranscriptModel::TranscriptModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

TranscriptModel::TranscriptModel(MeetingStore *store, AudioPlayback *playback, QObject *parent)
    : QAbstractListModel(parent)
{
    // The player goes first so that the reload() started by setStore() already sees it and settles
    // canPlay in one step.
    setPlayback(playback);
    setStore(store);
}

MeetingStore *TranscriptModel::store() const
{
    return m_store;
}

AudioPlayback *TranscriptModel::playback() const
{
    return m_playback;
}

void TranscriptModel::setStore(MeetingStore *store)
{
    if (store == m_store)
        return;
    // Taken before the swap, so that the enabled state is announced only when the new store really
    // changes it, for example from no store to an idle one.
    const bool wasEnabled = rowsEnabled();
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (store) {
        // A change of a single meeting matters only if it is the shown one; a change of the list
        // of meetings always reloads, since the shown meeting may have gone.
        connect(store, &MeetingStore::meetingChanged, this, [this](const QUuid &id) {
            if (m_meetingID == id)
                reload();
        });
        connect(store, &MeetingStore::meetingsChanged, this, &TranscriptModel::reload);
        connect(store, &MeetingStore::busyChanged, this, &TranscriptModel::rowsEnabledChanged);
    }
    Q_EMIT storeChanged();
    if (wasEnabled != rowsEnabled())
        Q_EMIT rowsEnabledChanged();
    reload();
}

void TranscriptModel::setPlayback(AudioPlayback *playback)
{
    if (playback == m_playback)
        return;
    // Only this one connection is kept by handle, as it is the only one made to the player.
    // Disconnecting an empty handle does no harm.
    disconnect(m_heldConnection);
    m_playback = playback;
    if (playback)
        m_heldConnection = connect(playback, &AudioPlayback::heldChanged, this, &TranscriptModel::updateCanPlay);
    Q_EMIT playbackChanged();
    updateCanPlay();
}

void TranscriptModel::setMeetingID(std::optional<QUuid> id)
{
    if (id == m_meetingID)
        return;
    m_meetingID = id;
    Q_EMIT meetingIdChanged();
    reload();
}

QString TranscriptModel::meetingIdText() const
{
    return m_meetingID ? uuidText(*m_meetingID) : QString();
}

void TranscriptModel::setMeetingIdText(const QString &id)
{
    // Text that is not a valid id parses to the null id, which here means that no meeting is
    // shown.
    const QUuid parsed = QUuid::fromString(id);
    setMeetingID(parsed.isNull() ? std::nullopt : std::optional<QUuid>(parsed));
}

bool TranscriptModel::rowsEnabled() const
{
    return m_store && !m_store->busy();
}

QString TranscriptModel::importedContent() const
{
    return m_meeting && m_meeting->importedContent ? *m_meeting->importedContent : QString();
}

int TranscriptModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent gives zero, as a flat list model must.
    return parent.isValid() || !m_meeting ? 0 : static_cast<int>(m_meeting->turns.size());
}

QVariant TranscriptModel::data(const QModelIndex &index, int role) const
{
    if (!m_meeting || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return value(m_meeting->turns.at(index.row()), role);
}

QVariant TranscriptModel::value(const TranscriptTurn &turn, int role) const
{
    switch (role) {
    case TurnIdRole: return uuidText(turn.id);
    case SpeakerRole: return turn.speaker;
    case DisplayNameRole: return m_meeting->speakerName(turn.speaker);
    case TimeTextRole: return Meeting::timestamp(turn.start);
    case Qt::DisplayRole:
    case TextRole: return turn.text();
    case EditedRole: return turn.editedText.has_value();
    case StartRole: return turn.start;
    default: return {};
    }
}

QHash<int, QByteArray> TranscriptModel::roleNames() const
{
    return {{TurnIdRole, "turnId"},     {SpeakerRole, "speaker"}, {DisplayNameRole, "displayName"},
            {TimeTextRole, "timeText"}, {TextRole, "text"},       {EditedRole, "edited"},
            {StartRole, "start"}};
}

void TranscriptModel::reload()
{
    // The old values are taken before the copy is replaced; the end of the method compares them to
    // decide which signals are due.
    const bool wasEmpty = empty();
    const bool hadImported = hasImportedContent();
    const QString imported = importedContent();
    const Meeting *now = m_store && m_meetingID ? m_store->meeting(*m_meetingID) : nullptr;

    // Keeping the rows in place avoids a reset, which would cost a view its scroll position and
    // its row items. Two meetings without turns also come through here: the loop does nothing and
    // the copy is still replaced.
    if (m_meeting && now && sameTurnIDs(m_meeting->turns, now->turns)) {
        // Same turns: announce only the rows that show something new.
        const Meeting before = std::move(*m_meeting);
        // The optional still holds a value after the move above, only a moved-from one, so it must
        // be assigned before anything reads the model again.
        m_meeting = *now;
        for (int row = 0; row < rowCount(); ++row) {
            const TranscriptTurn &turn = m_meeting->turns.at(row);
            const TranscriptTurn &old = before.turns.at(row);
            // The name is compared as well because it is stored with the meeting and not in the
            // turn. Renaming a speaker who has three of ten turns leaves the turns equal but
            // announces those three rows.
            if (!(turn == old) || before.speakerName(old.speaker) != m_meeting->speakerName(turn.speaker))
                Q_EMIT dataChanged(index(row), index(row), rowRoles);
        }
    } else {
        // Reached when the turns differ or when there is no meeting before or after. The copy is
        // swapped between begin and end, as a model reset requires.
        beginResetModel();
        m_meeting = now ? std::optional<Meeting>(*now) : std::nullopt;
        endResetModel();
    }

    // Runs after the copy is in place because it looks up the audio of the new meeting.
    updateCanPlay();
    if (hadImported != hasImportedContent() || imported != importedContent())
        Q_EMIT importedContentChanged();
    if (wasEmpty != empty())
        Q_EMIT emptyChanged();
}

void TranscriptModel::updateCanPlay()
{
    // The conditions are ordered so that the store is asked for the audio path only once a store,
    // a meeting and a free player are there.
    const bool playable = m_store && m_meeting && m_playback && !m_playback->held()
                          && m_store->audioPath(*m_meeting).has_value();
    if (playable == m_canPlay)
        return;
    m_canPlay = playable;
    Q_EMIT canPlayChanged();
}

// Finds a turn by the text form of its id and returns a copy, which stays usable if the meeting is
// reloaded. A result also tells the callers that m_meeting is set, so they use it without a check.
std::optional<TranscriptTurn> TranscriptModel::turn(const QString &turnId) const
{
    if (!m_meeting)
        return std::nullopt;
    const QUuid id = QUuid::fromString(turnId);
    const TurnList &turns = m_meeting->turns;
    for (qsizetype i = 0; i < turns.size(); ++i) {
        if (turns.turnId(i) == id)
            return turns.at(i);
    }
    return std::nullopt;
}

void TranscriptModel::playTurn(const QString &turnId)
{
    const std::optional<TranscriptTurn> found = turn(turnId);
    // rowsEnabled() is false without a store, so m_store can be used from here on. The audio path
    // is asked for again at the moment of playing.
    if (!found || !rowsEnabled() || !m_playback || !m_store->audioPath(*m_meeting))
        return;
    m_playback->playFrom(found->start);
}

void TranscriptModel::nameSpeaker(const QString &turnId, const QString &name)
{
    const std::optional<TranscriptTurn> found = turn(turnId);
    if (!found || !rowsEnabled())
        return;
    // The name goes to the speaker's label and not to the turn, so it applies to all turns with
    // that label. The rows follow once the store announces the change.
    m_store->nameSpeaker(found->speaker, name, m_meeting->id);
}

QStringList TranscriptModel::suggestions(const QString &turnId) const
{
    const std::optional<TranscriptTurn> found = turn(turnId);
    return found ? speakerSuggestions(*m_meeting, found->speaker) : QStringList();
}

QString TranscriptModel::namingTitle(const QString &turnId) const
{
    const std::optional<TranscriptTurn> found = turn(turnId);
    // Uses the stored label even when the speaker already has a name.
    return found ? QStringLiteral("Name ") + found->speaker : QString();
}

TranscriptCorrection *TranscriptModel::correction(const QString &turnId)
{
    const std::optional<TranscriptTurn> found = turn(turnId);
    if (!found || !rowsEnabled())
        return nullptr;
    // Made without a parent, so the model does not delete it. The editor gets copies of the turn
    // and the display name and therefore outlives a reload of this model.
    return new TranscriptCorrection(m_store, m_meeting->id, *found, m_meeting->speakerName(found->speaker));
}

} // namespace kolvi
