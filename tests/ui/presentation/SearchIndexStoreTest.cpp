#include "LibraryFixture.h"
#include "presentation/SearchIndex.h"
#include "store/UndoManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kolvi;

namespace {

// The index following a store on a temporary library: every change the
// store makes is searchable at once, with no rebuild by the caller.
class SearchIndexStore : public kolvi::testing::LibraryFixture {
protected:
    Meeting budget, launch, retro;

    void SetUp() override
    {
        // Newest first in the store: retro, launch, budget.
        budget = withTurns(QStringLiteral("Budget review"),
                           {QStringLiteral("the numbers for the quarter"), QStringLiteral("send the report")}, 10);
        launch = withTurns(QStringLiteral("Launch plan"),
                           {QStringLiteral("the launch is on friday"), QStringLiteral("numbers look fine")}, 20);
        retro = withTurns(QStringLiteral("Retro"), {QStringLiteral("what went well")}, 30);
    }

    static QList<QUuid> ids(std::initializer_list<const Meeting *> meetings)
    {
        QList<QUuid> list;
        for (const Meeting *m : meetings)
            list.append(m->id);
        return list;
    }
};

TEST_F(SearchIndexStore, FindsTheStoresMeetingsInItsOrder)
{
    const auto store = open();
    SearchIndex index;
    index.follow(store.get());
    EXPECT_EQ(index.search(QString()), ids({&retro, &launch, &budget}));
    EXPECT_EQ(index.search(QStringLiteral("NUMBERS")), ids({&launch, &budget}));
    EXPECT_EQ(index.search(QStringLiteral("report")), ids({&budget}));
    EXPECT_EQ(index.search(QStringLiteral("went well")), ids({&retro}));
    EXPECT_EQ(index.search(QStringLiteral("nothing like this")), ids({}));
}

TEST_F(SearchIndexStore, EditsAreSearchedAtOnce)
{
    const auto store = open();
    SearchIndex index;
    index.follow(store.get());

    store->setTitle(QStringLiteral("Pricing review"), budget.id);
    EXPECT_EQ(index.search(QStringLiteral("pricing")), ids({&budget}));
    EXPECT_EQ(index.search(QStringLiteral("budget")), ids({}));

    store->editTurn(launch.turns[0].id, QStringLiteral("the release is on monday"), launch.id);
    EXPECT_EQ(index.search(QStringLiteral("monday")), ids({&launch}));
    EXPECT_EQ(index.search(QStringLiteral("friday")), ids({}));

    // Naming a speaker changes nothing that is searched.
    store->nameSpeaker(QStringLiteral("Speaker 1"), QStringLiteral("Fridolin"), launch.id);
    EXPECT_EQ(index.search(QStringLiteral("fridolin")), ids({}));
}

// Typing on only looks again at the previous matches; a change in between
// must not leave a meeting out.
TEST_F(SearchIndexStore, TypingOnAfterAChangeFindsTheChangedMeeting)
{
    const auto store = open();
    SearchIndex index;
    index.follow(store.get());
    EXPECT_EQ(index.search(QStringLiteral("re")), ids({&retro, &budget}));
    EXPECT_EQ(index.search(QStringLiteral("rev")), ids({&budget}));

    store->setTitle(QStringLiteral("Launch review"), launch.id);
    EXPECT_EQ(index.search(QStringLiteral("revi")), ids({&launch, &budget}));
    EXPECT_EQ(index.search(QStringLiteral("review")), ids({&launch, &budget}));
    // Going back to a shorter query widens again.
    EXPECT_EQ(index.search(QStringLiteral("re")), ids({&retro, &launch, &budget}));
}

TEST_F(SearchIndexStore, NewDeletedAndRestoredMeetings)
{
    const auto store = open();
    SearchIndex index;
    index.follow(store.get());
    EXPECT_EQ(index.search(QStringLiteral("numbers")), ids({&launch, &budget}));

    const Meeting added = store->create(QStringLiteral("Numbers with finance"));
    EXPECT_EQ(index.search(QStringLiteral("numbers")), (QList<QUuid>{added.id, launch.id, budget.id}));

    UndoManager undo;
    ASSERT_EQ(store->deleteMeetings({launch.id}, &undo), QList<QUuid>{launch.id});
    EXPECT_EQ(index.search(QStringLiteral("numbers")), (QList<QUuid>{added.id, budget.id}));
    EXPECT_EQ(index.search(QStringLiteral("friday")), ids({}));

    ASSERT_EQ(store->restoreMeetings({launch.id}, &undo), QList<QUuid>{launch.id});
    const QList<QUuid> found = index.search(QStringLiteral("numbers"));
    EXPECT_EQ(QSet<QUuid>(found.cbegin(), found.cend()), (QSet<QUuid>{added.id, launch.id, budget.id}));
    EXPECT_EQ(index.search(QStringLiteral("friday")), ids({&launch}));
}

TEST_F(SearchIndexStore, FollowsTheLastStoreAndForgetsADestroyedOne)
{
    auto store = open();
    SearchIndex index;
    index.follow(store.get());
    EXPECT_EQ(index.search(QStringLiteral("retro")), ids({&retro}));
    store.reset();
    EXPECT_EQ(index.search(QString()), ids({}));
    EXPECT_EQ(index.search(QStringLiteral("retro")), ids({}));

    store = open();
    index.follow(store.get());
    EXPECT_EQ(index.search(QStringLiteral("retro")), ids({&retro}));
}

} // namespace

namespace {

// A library of more meetings than are indexed on the spot: worker threads
// make the entries; searches before and after they are in place, and edits
// made meanwhile, give the same answers as a small library.
class SearchIndexLargeStore : public kolvi::testing::LibraryFixture {};

TEST_F(SearchIndexLargeStore, ASearchWhileEntriesAreMadeCoversTheMadePartAndNeverWaits)
{
    QList<QUuid> newestFirst;
    QList<QUuid> kestrel;
    for (int i = 0; i < 60; ++i) {
        const QString words = i % 10 == 4 ? QStringLiteral("the kestrel project") : QStringLiteral("a quiet week");
        const Meeting m = withTurns(QStringLiteral("Meeting %1").arg(i), {words, QStringLiteral("numbers")}, 100 + i);
        newestFirst.prepend(m.id);
        if (i % 10 == 4)
            kestrel.prepend(m.id);
    }
    const auto store = open();
    SearchIndex index;
    QSignalSpy built(&index, &SearchIndex::built);
    index.follow(store.get());
    EXPECT_TRUE(index.building());

    // Before the worker threads are done (their entries come in through
    // this thread's event loop, which has not run): a rename, then searches.
    // They give what the entries in place find, without making the others.
    store->setTitle(QStringLiteral("Kestrel kickoff"), newestFirst[0]);
    EXPECT_EQ(index.search(QStringLiteral("kestrel")), QList<QUuid>{newestFirst[0]});
    EXPECT_FALSE(index.complete());
    EXPECT_EQ(index.search(QString()), newestFirst);

    QList<QUuid> expected = kestrel;
    expected.prepend(newestFirst[0]);
    ASSERT_TRUE(built.wait(20000) || built.count() == 1);
    EXPECT_FALSE(index.building());
    EXPECT_TRUE(index.complete());
    EXPECT_EQ(index.search(QStringLiteral("kestrel")), expected);
    EXPECT_EQ(index.search(QStringLiteral("meeting 59")), QList<QUuid>{});
    EXPECT_EQ(index.search(QStringLiteral("meeting 58")), QList<QUuid>{newestFirst[1]});

    // A rename that lands after the entries were made from the old list.
    store->setTitle(QStringLiteral("Budget"), kestrel.last());
    EXPECT_EQ(index.search(QStringLiteral("budget")), QList<QUuid>{kestrel.last()});
}

// Entries come in batch by batch, newest meetings first; every search on
// the way gives a part of the final answer, in the store's order.
TEST_F(SearchIndexLargeStore, EachBatchWidensTheAnswerInTheStoresOrder)
{
    QList<QUuid> newestFirst;
    for (int i = 0; i < 300; ++i)
        newestFirst.prepend(withTurns(QStringLiteral("Sync %1").arg(i), {QStringLiteral("plans")}, 100 + i).id);
    const auto store = open();
    SearchIndex index;
    QList<QList<QUuid>> answers;
    QObject::connect(&index, &SearchIndex::progressed, &index,
                     [&] { answers.append(index.search(QStringLiteral("plans"))); });
    QSignalSpy built(&index, &SearchIndex::built);
    index.follow(store.get());
    ASSERT_TRUE(built.wait(20000) || built.count() == 1);
    ASSERT_GE(answers.size(), 2);
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const QList<QUuid> &answer = answers[i];
        ASSERT_EQ(answer, newestFirst.mid(0, answer.size())) << i; // the newest, in order
        if (i > 0) {
            EXPECT_GT(answer.size(), answers[i - 1].size());
        }
    }
    EXPECT_EQ(answers.last(), newestFirst);
}

// Without a search in between, the entries made on worker threads are the
// ones searched; a meeting renamed meanwhile keeps its new entry.
TEST_F(SearchIndexLargeStore, AChangeWhileWorkerThreadsRunWinsOverTheirEntry)
{
    QList<QUuid> newestFirst;
    for (int i = 0; i < 40; ++i)
        newestFirst.prepend(withTurns(QStringLiteral("Sync %1").arg(i), {QStringLiteral("plans")}, 100 + i).id);
    const auto store = open();
    SearchIndex index;
    QSignalSpy built(&index, &SearchIndex::built);
    index.follow(store.get());
    store->setTitle(QStringLiteral("Renamed"), newestFirst[7]);
    ASSERT_TRUE(built.wait(20000) || built.count() == 1);
    EXPECT_EQ(index.search(QStringLiteral("renamed")), QList<QUuid>{newestFirst[7]});
    EXPECT_EQ(index.search(QStringLiteral("sync 32")), QList<QUuid>{});
    EXPECT_EQ(index.search(QStringLiteral("sync 31")), QList<QUuid>{newestFirst[8]});
    EXPECT_EQ(index.search(QStringLiteral("plans")), newestFirst);
}


// Held (while the program makes its window), a large list's entries wait;
// releasing the hold or a search starts them, and a small list's are made
// at once all the same.
TEST_F(SearchIndexLargeStore, HeldEntriesWaitForTheReleaseOrASearch)
{
    QList<QUuid> newestFirst;
    for (int i = 0; i < 40; ++i)
        newestFirst.prepend(withTurns(QStringLiteral("Sync %1").arg(i), {QStringLiteral("plans")}, 100 + i).id);
    const auto store = open();

    enum class Start { release, search };
    for (const Start start : {Start::release, Start::search}) {
        SCOPED_TRACE(start == Start::release ? "released" : "searched");
        SearchIndex index;
        QSignalSpy built(&index, &SearchIndex::built);
        index.holdBuilds();
        index.follow(store.get());
        EXPECT_FALSE(index.building());
        EXPECT_FALSE(index.complete());
        // A change while held is searchable at once; the rest waits.
        store->setTitle(QStringLiteral("Renamed"), newestFirst[7]);
        EXPECT_EQ(index.search(QString()), newestFirst);
        if (start == Start::release) {
            EXPECT_TRUE(index.buildsHeld());
            index.releaseBuilds();
        } else {
            EXPECT_EQ(index.search(QStringLiteral("renamed")), QList<QUuid>{newestFirst[7]});
        }
        EXPECT_FALSE(index.buildsHeld());
        EXPECT_TRUE(index.building());
        ASSERT_TRUE(built.wait(20000) || built.count() == 1);
        EXPECT_TRUE(index.complete());
        EXPECT_EQ(index.search(QStringLiteral("renamed")), QList<QUuid>{newestFirst[7]});
        EXPECT_EQ(index.search(QStringLiteral("plans")), newestFirst);
        store->setTitle(QStringLiteral("Sync 32"), newestFirst[7]);
    }

}

TEST_F(SearchIndexStore, AListSmallEnoughToIndexOnTheSpotIsWholeWhileHeld)
{
    const auto store = open();
    SearchIndex index;
    index.holdBuilds();
    index.follow(store.get());
    EXPECT_TRUE(index.complete());
    EXPECT_EQ(index.search(QStringLiteral("numbers")), ids({&launch, &budget}));
}

} // namespace
