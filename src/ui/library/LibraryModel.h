#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kolvi {

class FileManager;
struct Meeting;

class AppRouter;
class MeetingStore;
class SearchIndex;
class UndoManager;

// The library page: the store's meetings that match the search, grouped by
// day (one row per meeting, the first row of a day carrying its heading),
// the summary line, and the meetings ticked for a bulk delete. It holds ids
// and changes data only through the store.
//
// The search text is the shell's (it survives leaving the page); the model
// applies it to the list `debounceInterval` ms after its last change, and an
// empty text at once. Searching asks the process's search index, which
// follows the model's store; while the index is still being made, the list
// shows the meetings the made part finds and takes in the rest as it comes.
// A change of the list (a search applied, a meeting added, deleted or
// changed) moves only the rows it concerns: rows that stay keep their place
// in the view. What a row shows of its meeting is worked out when the row is
// first shown and again only after the meeting changed. The ticked set lives
// as long as the model (one appearance of the page).
class LibraryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QObject *router READ router WRITE setRouter NOTIFY routerChanged)
    Q_PROPERTY(QObject *undoManager READ undoManager WRITE setUndoManager NOTIFY undoManagerChanged)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
    Q_PROPERTY(int debounceInterval READ debounceInterval WRITE setDebounceInterval NOTIFY searchChanged)
    // The search as last applied to the list.
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    Q_PROPERTY(QString summaryLine READ summaryLine NOTIFY summaryChanged)
    Q_PROPERTY(bool libraryEmpty READ libraryEmpty NOTIFY listChanged)
    Q_PROPERTY(bool noMatch READ noMatch NOTIFY listChanged)
    Q_PROPERTY(QString noMatchText READ noMatchText NOTIFY listChanged)
    Q_PROPERTY(bool showUpNext READ showUpNext NOTIFY showUpNextChanged)
    Q_PROPERTY(int checkedCount READ checkedCount NOTIFY checkedChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY checkedChanged)
    Q_PROPERTY(QString deleteLabel READ deleteLabel NOTIFY checkedChanged)
    // Why the ticked meetings cannot be deleted now; empty when they can.
    Q_PROPERTY(QString blocker READ blocker NOTIFY checkedChanged)
    // Whether "Import audio" can be used (neither busy nor recording).
    Q_PROPERTY(bool canImport READ canImport NOTIFY activityChanged)
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString showInFilesText READ showInFilesText CONSTANT)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        PlaceholderRole,
        SubtitleRole,
        BadgeTextRole,
        BadgeColorRole,
        BadgeHollowRole,
        LengthRole,
        TimeRole,
        CheckedRole,
        FirstOfDayRole,
        DayFirstRole,
        DaySecondRole,
        DeletableRole,
    };

    explicit LibraryModel(QObject *parent = nullptr);
    ~LibraryModel() override;

    QObject *store() const;
    void setStore(QObject *store);
    QObject *router() const;
    void setRouter(QObject *router);
    QObject *undoManager() const;
    void setUndoManager(QObject *undoManager);
    const QString &search() const { return m_search; }
    void setSearch(const QString &search);
    int debounceInterval() const { return m_debounce.interval(); }
    void setDebounceInterval(int ms);

    const QString &query() const { return m_query; }
    QString summaryLine() const;
    bool libraryEmpty() const;
    bool noMatch() const;
    QString noMatchText() const;
    bool showUpNext() const;
    int checkedCount() const { return int(m_checked.size()); }
    QString selectedText() const;
    QString deleteLabel() const;
    QString blocker() const;
    bool canImport() const;
    static QString appName();
    static QString showInFilesText();
    const QSet<QUuid> &checked() const { return m_checked; }
    // The ids the list shows, in the list's order.
    QList<QUuid> visibleIds() const;
    // Whether the list shows every match of the applied search (false while
    // the search index is still being made).
    bool searchComplete() const { return m_searchComplete; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Opens the meeting: selects it and shows the meeting page.
    Q_INVOKABLE void open(const QString &id);
    // Asks the shell for the audio-import chooser.
    Q_INVOKABLE void importAudio();
    Q_INVOKABLE void toggleChecked(const QString &id);
    // "Done": nothing ticked any more.
    Q_INVOKABLE void clearChecked();
    // Moves the ticked meetings that the list shows to Recently deleted.
    Q_INVOKABLE void deleteChecked();
    // The row menu's "Move to Recently Deleted": exactly this meeting.
    Q_INVOKABLE void deleteMeeting(const QString &id);
    // The folder of a meeting of the library; empty for an unknown meeting
    // or without a library.
    Q_INVOKABLE QString meetingFolder(const QString &id) const;
    // The row menu's "Show in …": the meeting's folder, selected in the
    // desktop's file manager; nothing without a library.
    Q_INVOKABLE void showInFiles(const QString &id);
    // The file manager showInFiles() asks (the desktop's by default).
    void setFileManager(std::unique_ptr<FileManager> fileManager);
    // The search index the list asks (the process's one by default); it is
    // made to follow the model's store.
    void setSearchIndex(SearchIndex *index);
    // Applies the search now (the end of the debounce).
    Q_INVOKABLE void applySearch();

Q_SIGNALS:
    void storeChanged();
    void routerChanged();
    void undoManagerChanged();
    void searchChanged();
    void queryChanged();
    void summaryChanged();
    void listChanged();
    void showUpNextChanged();
    void checkedChanged();
    void activityChanged();

private:
    struct Row {
        QUuid id;
        qsizetype position = 0; // in m_ordered
        bool firstOfDay = false;
    };
    struct Shown;
    // What orders a meeting in the list: when it was made, and the start of
    // that day.
    struct Known {
        double createdAt = 0;
        double day = 0;
    };

    void follow();
    void storeListChanged();
    void meetingChanged(const QUuid &id);
    void storeActivityChanged();
    void reorder();
    void carryRows();
    void refilter();
    std::vector<Row> filtered() const;
    void markDays(std::vector<Row> &rows) const;
    void applyRows(std::vector<Row> rows);
    void setChecked(QSet<QUuid> checked);
    void computeTotal();
    const Meeting *meetingAt(const QUuid &id) const;
    const Shown &shown(const Meeting &meeting) const;
    std::optional<double> length(const Meeting &meeting) const;
    std::pair<QString, QString> heading(double day) const;
    void forgetLengthOf(const std::optional<QUuid> &id);
    SearchIndex &searchIndex() const;

    QPointer<MeetingStore> m_store;
    QPointer<AppRouter> m_router;
    QPointer<UndoManager> m_undo;
    QPointer<SearchIndex> m_index;
    QString m_search;
    QString m_query;
    QTimer m_debounce;
    // Takes in more of the index's matches while it is being made.
    QTimer m_indexProgress;
    QSet<QUuid> m_checked;
    QList<QUuid> m_storeIds;
    QHash<QUuid, qsizetype> m_storeIndex; // first place of each id in the store's list
    std::vector<QUuid> m_ordered;           // every meeting, in the list's order
    QHash<QUuid, qsizetype> m_orderOf;      // place in m_ordered
    QHash<QUuid, Known> m_known;
    // Each meeting's audio length once asked (nothing when it has none),
    // until the meeting changes.
    mutable QHash<QUuid, std::optional<double>> m_lengths;
    mutable QHash<QUuid, std::shared_ptr<const Shown>> m_shown;
    mutable QHash<qint64, std::pair<QString, QString>> m_headings; // by day, for m_headingsDay
    mutable double m_headingsDay = 0;
    std::optional<QUuid> m_recordingID; // as last seen, to refresh its row when it changes
    std::optional<QUuid> m_notesMeetingID;
    bool m_searchComplete = true;
    double m_totalAudio = 0;
    std::vector<Row> m_rows;
    QList<QMetaObject::Connection> m_connections;
    std::unique_ptr<FileManager> m_fileManager;
};

} // namespace kolvi
