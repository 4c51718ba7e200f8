/*
 * Serves the deleted meetings row by row straight from the store and keeps no copy of them, so a
 * change in the store resets the whole list. Erasing takes two steps around one pending id list:
 * an ask fills it, which opens the confirmation and sets its texts, and the answer empties it,
 * erasing only on a yes. The store and the undo manager are held weakly, so every use checks for a
 * missing store first.
 */
#include "library/RecentlyDeletedModel.h"

#include "PlatformTexts.h"
#include "base/Uuid.h"
#include "library/LibraryRules.h"
#include "store/MeetingStore.h"
#include "store/UndoManager.h"

namespace kolvi {

RecentlyDeletedModel::RecentlyDeletedModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

QObject *RecentlyDeletedModel::store() const
{
    return m_store.data();
}

void RecentlyDeletedModel::setStore(QObject *store)
{
    // An object that is not a MeetingStore casts to null and leaves the list empty, just as
    // clearing the store does.
    auto *typed = qobject_cast<MeetingStore *>(store);
    if (typed == m_store)
        return;
    disconnect(m_connection);
    // The pointer changes inside the reset because rowCount and data read through it; a view must
    // not ask about old rows against the new store.
    beginResetModel();
    m_store = typed;
    endResetModel();
    if (m_store)
        m_connection = connect(m_store, &MeetingStore::deletedMeetingsChanged, this, &RecentlyDeletedModel::reload);
    Q_EMIT storeChanged();
    Q_EMIT listChanged();
}

QObject *RecentlyDeletedModel::undoManager() const
{
    return m_undo.data();
}

void RecentlyDeletedModel::setUndoManager(QObject *undoManager)
{
    auto *typed = qobject_cast<UndoManager *>(undoManager);
    if (typed == m_undo)
        return;
    m_undo = typed;
    Q_EMIT undoManagerChanged();
}

void RecentlyDeletedModel::reload()
{
    // With no rows held here there is nothing to update: the empty reset makes views ask rowCount
    // and data again.
    beginResetModel();
    endResetModel();
    Q_EMIT listChanged();
}

QString RecentlyDeletedModel::confirmTitle() const
{
    return LibraryRules::eraseTitle(m_erasing.size());
}

QString RecentlyDeletedModel::confirmButton() const
{
    return LibraryRules::eraseButton(m_erasing.size());
}

QString RecentlyDeletedModel::note()
{
    return platformText(PlatformText::RecentlyDeletedNote);
}

QString RecentlyDeletedModel::confirmMessage()
{
    return platformText(PlatformText::EraseConfirmation);
}

int RecentlyDeletedModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_store ? 0 : int(m_store->deletedMeetings().size());
}

QVariant RecentlyDeletedModel::data(const QModelIndex &index, int role) const
{
    // Without a store rowCount is 0, so this check also keeps the store access below from running
    // on null.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const DeletedMeeting &item = m_store->deletedMeetings().at(index.row());
    switch (role) {
    case IdRole:
        return uuidText(item.id());
    case TitleRole:
        return item.meeting.title;
    case DateLineRole:
        return LibraryRules::deletedDateLine(item.meeting.createdAt, item.deletedAt);
    default:
        return {};
    }
}

QHash<int, QByteArray> RecentlyDeletedModel::roleNames() const
{
    return {{IdRole, "meetingId"}, {TitleRole, "title"}, {DateLineRole, "dateLine"}};
}

void RecentlyDeletedModel::restore(const QString &id)
{
    if (const std::optional<QUuid> meeting = parseUuid(id); m_store && meeting)
        m_store->restoreMeetings({*meeting}, m_undo.data());
}

void RecentlyDeletedModel::setErasing(QList<QUuid> ids)
{
    // Setting the same ids in the same order emits nothing.
    if (ids == m_erasing)
        return;
    m_erasing = std::move(ids);
    Q_EMIT erasingChanged();
}

void RecentlyDeletedModel::askErase(const QString &id)
{
    if (const std::optional<QUuid> meeting = parseUuid(id))
        setErasing({*meeting});
}

void RecentlyDeletedModel::askEraseAll()
{
    // The ids are taken at the moment of asking, so a meeting deleted while the confirmation is
    // open is not erased with them. An empty list opens no confirmation.
    QList<QUuid> ids;
    if (m_store)
        for (const DeletedMeeting &item : m_store->deletedMeetings())
            ids.append(item.id());
    setErasing(std::move(ids));
}

void RecentlyDeletedModel::confirmErase()
{
    // Copied first, since the next line empties m_erasing and closes the confirmation before the
    // store changes.
    const QList<QUuid> ids = m_erasing;
    setErasing({});
    if (!m_store || ids.isEmpty())
        return;
    m_store->eraseDeleted(ids);
    // An undo of a deletion could no longer bring an erased meeting back.
    if (m_undo)
        m_undo->removeAllActions(m_store);
}

void RecentlyDeletedModel::cancelErase()
{
    setErasing({});
}

} // namespace kolvi
