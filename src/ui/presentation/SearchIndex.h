#pragma once

#include "records/Meeting.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kolvi {

class MeetingStore;

// The searchable text of every meeting: the title, then each turn's text as
// the user sees it (the correction when there is one), joined by line feeds.
// A query matches a meeting when its lower-cased UTF-8 bytes occur in the
// lower-cased UTF-8 bytes of that text: letter case is ignored (Unicode
// default lower-casing, the same in every locale), accents and other marks
// are not. Speaker names, notes, drafts, imported content and dates are not
// searched.
//
// The words of a transcript kept compact (as the library loads them) are
// not copied: the index searches them where the meeting keeps them, folding
// their case as it reads. Only a meeting with corrections, or with one of
// the few characters whose lower case is longer or plain ASCII, gets a
// lower-cased copy of its own. Each entry also keeps a small bit set of the
// byte sequences of one to three bytes its folded text holds, so that a
// query skips the meetings that lack one of its own without reading their
// text.
//
// Entries are made when a meeting is first seen and remade when it changes;
// following a store keeps them up to date from its signals. When a store
// shows many new meetings at once (the library at start-up), their entries
// are made on worker threads and put in place batch by batch while the
// application goes on; a search meanwhile covers the meetings whose entries
// are in place and never waits for the others. Entries of deleted meetings
// are kept (a restored meeting needs no new one); nothing is written to
// disk.
//
// Main thread only. A search reads the entries from several threads at once
// while the calling thread waits.
class SearchIndex : public QObject {
    Q_OBJECT

public:
    explicit SearchIndex(QObject *parent = nullptr);
    ~SearchIndex() override;

    // The process's one index, made on first use.
    static SearchIndex &shared();

    // Indexes the store's meetings now and then every meeting the store adds
    // or changes (meetingsChanged, meetingChanged), for as long as it lives.
    // A second call follows the new store instead; a call for the store it
    // follows already only takes in the store's list when it changed.
    void follow(const MeetingStore *store);
    const MeetingStore *followed() const;

    // The followed store's meetings whose entries are in place and that
    // match, in the store's order. An empty query gives every meeting of the
    // store. Typing on (a query that contains the previous one, with no
    // change in between) only looks again at the previous matches.
    QList<QUuid> search(const QString &query);
    // Whether the last search covered every meeting (no entry was still
    // being made).
    bool complete() const { return m_missing == 0; }

    // Whether one meeting matches. Its entry is used when the meeting's
    // signature is the one the entry was made from; otherwise the entry is
    // made again first.
    bool matches(const Meeting &meeting, const QString &query);

    // Makes the meeting's entry again from the meeting as given.
    void update(const Meeting &meeting);
    // The same after the meeting changed, unless its entry reads the very
    // transcript the meeting holds (an unchanged compact one). What the
    // index does itself for a followed store's changes, for a caller that
    // hears of the change first.
    void refresh(const Meeting &meeting);

    // The meetings search() covers, in its order, for an index that follows
    // no store: ids of meetings given to update() (others are left out).
    // Following a store sets it from the store's list.
    void setOrder(const QList<QUuid> &ids);

    // Whether entries of the followed store's meetings are being made on
    // worker threads.
    bool building() const { return !m_inFlight.isEmpty(); }

    // While held, the entries a store's list needs are not made on worker
    // threads yet (a small list's are still made at once): the program
    // holds them while it makes and first draws its window, which those
    // threads would otherwise compete with for the processors. Releasing
    // starts what waited. A search releases the hold itself, so that it
    // never waits for entries nobody makes.
    void holdBuilds();
    void releaseBuilds();
    bool buildsHeld() const { return m_buildsHeld; }

    // The memory the entries hold, in bytes (for measurements); text an
    // entry shares with its meeting is not counted.
    qint64 memoryBytes() const;

    // A text as the index compares it: lower-cased, in UTF-8.
    static QByteArray fold(const QString &text);

Q_SIGNALS:
    // A batch of entries made on worker threads is in place: a search now
    // covers more meetings.
    void progressed();
    // Every entry made on worker threads is in place.
    void built();

private:
    struct Entry;
    struct LastSearch;

    Entry &entryFor(const Meeting &meeting);
    void rebuild(Entry &entry, const Meeting &meeting);
    static void fill(Entry &entry, const Meeting &meeting);
    // Makes the entries of `meetings[at]` for each of `positions` on worker
    // threads. The list is the store's own, shared (no meeting is copied);
    // a change the store makes meanwhile goes to a copy of its own.
    void buildInBackground(QList<Meeting> meetings, std::vector<qsizetype> positions);
    void install(const std::vector<std::pair<QUuid, std::shared_ptr<Entry>>> &made, bool last);
    void place(const QUuid &id, const Entry *entry);
    void fillMissing();
    void followList();
    void takeList(bool force);
    // Makes the entries the list lacks and no worker thread is making.
    void buildMissing();
    void followMeeting(const QUuid &id);

    struct UuidHash {
        std::size_t operator()(const QUuid &id) const noexcept { return qHash(id); }
    };
    std::unordered_map<QUuid, std::unique_ptr<Entry>, UuidHash> m_entries;
    // The followed store's meetings in its order, with their entries.
    QPointer<const MeetingStore> m_store;
    std::vector<QUuid> m_ids;
    QHash<QUuid, qsizetype> m_positions;  // last position of each id in m_ids
    bool m_repeatedIds = false;           // whether an id is in m_ids more than once
    std::vector<const Entry *> m_order;   // null while a meeting's entry is being made
    qsizetype m_missing = 0;              // nulls in m_order
    QSet<QUuid> m_inFlight;               // meetings whose entries worker threads make
    bool m_buildsHeld = false;
    // Set when the index goes, to stop its worker threads; it waits for
    // them.
    std::shared_ptr<std::atomic<bool>> m_cancelBuild = std::make_shared<std::atomic<bool>>(false);
    QList<QFuture<void>> m_builds;
    // Bumped by every change of an entry or of the order; a previous search
    // is reused only within one generation.
    quint64 m_generation = 0;
    std::unique_ptr<LastSearch> m_last;
};

} // namespace kolvi
