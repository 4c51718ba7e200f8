#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

namespace kolvi {

class MeetingStore;
class UndoManager;

// Recently deleted: the store's deleted meetings, newest deletion first,
// each with the day it was recorded and the day it is due to be erased;
// restoring one, and erasing one or all after a confirmation. The meetings
// awaiting the confirmation are `erasing`; the confirmation is shown
// exactly while it holds any.
class RecentlyDeletedModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QObject *undoManager READ undoManager WRITE setUndoManager NOTIFY undoManagerChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY listChanged)
    Q_PROPERTY(bool confirming READ confirming NOTIFY erasingChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY erasingChanged)
    Q_PROPERTY(QString confirmButton READ confirmButton NOTIFY erasingChanged)
    Q_PROPERTY(QString note READ note CONSTANT)
    Q_PROPERTY(QString confirmMessage READ confirmMessage CONSTANT)

public:
    enum Role { IdRole = Qt::UserRole + 1, TitleRole, DateLineRole };

    explicit RecentlyDeletedModel(QObject *parent = nullptr);

    QObject *store() const;
    void setStore(QObject *store);
    QObject *undoManager() const;
    void setUndoManager(QObject *undoManager);

    bool empty() const { return rowCount() == 0; }
    bool confirming() const { return !m_erasing.isEmpty(); }
    QString confirmTitle() const;
    QString confirmButton() const;
    static QString note();
    static QString confirmMessage();
    const QList<QUuid> &erasing() const { return m_erasing; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void restore(const QString &id);
    // "Erase now…" of one row and "Erase all now…": ask for confirmation.
    Q_INVOKABLE void askErase(const QString &id);
    Q_INVOKABLE void askEraseAll();
    // The confirmation's answer.
    Q_INVOKABLE void confirmErase();
    Q_INVOKABLE void cancelErase();

Q_SIGNALS:
    void storeChanged();
    void undoManagerChanged();
    void listChanged();
    void erasingChanged();

private:
    void reload();
    void setErasing(QList<QUuid> ids);

    QPointer<MeetingStore> m_store;
    QPointer<UndoManager> m_undo;
    QList<QUuid> m_erasing;
    QMetaObject::Connection m_connection;
};

} // namespace kolvi
