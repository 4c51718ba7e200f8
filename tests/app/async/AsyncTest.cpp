#include "async/CancelToken.h"
#include "async/Latch.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace kolvi;
using namespace std::chrono_literals;

TEST(CancelToken, AnnouncesTheFirstCancellationOnly)
{
    const auto token = CancelToken::make();
    QSignalSpy spy(token.get(), &CancelToken::cancelled);
    EXPECT_FALSE(token->isCancelled());
    token->cancel();
    token->cancel();
    EXPECT_TRUE(token->isCancelled());
    EXPECT_EQ(spy.size(), 1);

    bool seenElsewhere = false;
    std::thread([&] { seenElsewhere = token->isCancelled(); }).join();
    EXPECT_TRUE(seenElsewhere);
}

TEST(Latch, WaitEndsWhenItOpensOrWhenTimeRunsOut)
{
    Latch opensLater;
    QTimer::singleShot(20ms, &opensLater, [&] {
        opensLater.open();
        opensLater.open(); // a second open must not wake anyone twice
    });
    EXPECT_TRUE(QCoro::waitFor(opensLater.wait(5s)));
    EXPECT_TRUE(opensLater.isOpen());

    // Already open: no waiting at all.
    EXPECT_TRUE(QCoro::waitFor(opensLater.wait(0ms)));

    Latch neverOpens;
    EXPECT_FALSE(QCoro::waitFor(neverOpens.wait(30ms)));
    EXPECT_FALSE(neverOpens.isOpen());

    // Destroyed with its owner while waited on: the wait ends at its limit,
    // unopened, and touches nothing of the latch.
    auto *goes = new Latch;
    QTimer::singleShot(10ms, goes, [goes] { delete goes; });
    EXPECT_FALSE(QCoro::waitFor(goes->wait(200ms)));
}
