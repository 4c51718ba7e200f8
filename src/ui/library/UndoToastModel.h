#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

namespace kolvi {

class MeetingStore;
class UndoManager;

// The toast over the main window while a deletion can be undone: it shows
// the store's pending receipt, undoes exactly that deletion, closes, and
// clears the receipt `lifetime` ms after it appeared (8 s) unless a newer
// deletion replaced it: the timer is keyed by the receipt's id, so an older
// deletion's time never closes a newer one's toast. When the toast goes
// away early (its model is destroyed, as when the window closes) the
// receipt it still shows is cleared at once.
class UndoToastModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QObject *undoManager READ undoManager WRITE setUndoManager NOTIFY undoManagerChanged)
    Q_PROPERTY(int lifetime READ lifetime WRITE setLifetime NOTIFY lifetimeChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY receiptChanged)
    Q_PROPERTY(QString message READ message NOTIFY receiptChanged)

public:
    explicit UndoToastModel(QObject *parent = nullptr);
    ~UndoToastModel() override;

    QObject *store() const;
    void setStore(QObject *store);
    QObject *undoManager() const;
    void setUndoManager(QObject *undoManager);
    int lifetime() const { return m_timer.interval(); }
    void setLifetime(int ms);

    bool shown() const;
    QString message() const;

    // Brings the receipt's meetings back; the store's undo actions (those
    // of earlier deletions too) leave the undo manager first.
    Q_INVOKABLE void undo();
    // Closes the toast; the meetings and the undo history stay as they are.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void storeChanged();
    void undoManagerChanged();
    void lifetimeChanged();
    void receiptChanged();

private:
    void receiptUpdated();
    void expire();

    QPointer<MeetingStore> m_store;
    QPointer<UndoManager> m_undo;
    QTimer m_timer;
    // The receipt the running timer belongs to.
    QUuid m_timedReceipt;
    QMetaObject::Connection m_connection;
};

} // namespace kolvi
