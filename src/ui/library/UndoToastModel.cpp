/*
 * Shows the store's pending deletion receipt and clears it when a single-shot timer runs out. Each
 * change of the receipt or the store goes through receiptUpdated, which starts or stops the timer
 * and refreshes the toast. Expiry, dismissal and undo act on the store rather than on the toast,
 * which hides once the store holds no receipt.
 */
#include "library/UndoToastModel.h"

#include "library/LibraryRules.h"
#include "store/MeetingStore.h"
#include "store/UndoManager.h"

namespace kolvi {

UndoToastModel::UndoToastModel(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(8000);
    connect(&m_timer, &QTimer::timeout, this, &UndoToastModel::expire);
}

UndoToastModel::~UndoToastModel()
{
    // Leaving the screen early ends the toast's wait: its receipt, when
    // still pending, is cleared.
    if (m_timer.isActive())
        expire();
}

QObject *UndoToastModel::store() const
{
    return m_store.data();
}

void UndoToastModel::setStore(QObject *store)
{
    auto *typed = qobject_cast<MeetingStore *>(store);
    if (typed == m_store)
        return;
    disconnect(m_connection);
    m_store = typed;
    if (m_store)
        m_connection = connect(m_store, &MeetingStore::pendingUndoChanged, this, &UndoToastModel::receiptUpdated);
    Q_EMIT storeChanged();
    // The new store may already hold a receipt: it gets its timer now, and a timer left from the
    // old store stops when there is none.
    receiptUpdated();
}

QObject *UndoToastModel::undoManager() const
{
    return m_undo.data();
}

void UndoToastModel::setUndoManager(QObject *undoManager)
{
    auto *typed = qobject_cast<UndoManager *>(undoManager);
    if (typed == m_undo)
        return;
    m_undo = typed;
    Q_EMIT undoManagerChanged();
}

void UndoToastModel::setLifetime(int ms)
{
    // On a running timer QTimer starts the wait again with the new interval.
    m_timer.setInterval(ms);
    Q_EMIT lifetimeChanged();
}

bool UndoToastModel::shown() const
{
    return m_store && m_store->pendingUndo().has_value();
}

QString UndoToastModel::message() const
{
    if (!shown())
        return {};
    return LibraryRules::toastMessage(m_store->pendingUndo()->meetingIDs.size());
}

void UndoToastModel::receiptUpdated()
{
    const std::optional<DeletionReceipt> receipt = m_store ? m_store->pendingUndo() : std::nullopt;
    if (!receipt) {
        m_timer.stop();
        // With the id forgotten, the same receipt would get a full wait if it came back.
        m_timedReceipt = {};
    } else if (receipt->id != m_timedReceipt) {
        // A new deletion: its own full lifetime.
        m_timedReceipt = receipt->id;
        // Starting a running timer restarts it: a second deletion 5 s after the first stays until
        // 13 s, not 8 s. A signal for the same receipt does not get here and so does not prolong
        // the wait.
        m_timer.start();
    }
    Q_EMIT receiptChanged();
}

void UndoToastModel::expire()
{
    m_timer.stop();
    if (m_store && m_store->pendingUndo() && m_store->pendingUndo()->id == m_timedReceipt)
        m_store->setPendingUndo(std::nullopt);
}

void UndoToastModel::undo()
{
    if (!m_store || !m_store->pendingUndo())
        return;
    // A copy, because the calls below may change the receipt the ids come from.
    const QList<QUuid> ids = m_store->pendingUndo()->meetingIDs;
    if (m_undo)
        m_undo->removeAllActions(m_store);
    m_store->restoreMeetings(ids, m_undo.data());
}

void UndoToastModel::dismiss()
{
    if (m_store)
        m_store->setPendingUndo(std::nullopt);
}

} // namespace kolvi
