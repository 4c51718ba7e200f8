/*
 * Takes one meeting through a failed save, a vain retry and a recovery, and reads the sidebar's
 * banner at each stage. The store and the banner live through the whole test, so the steps build
 * on each other: the record is blocked before the rename that must fail, and the block is lifted
 * only before the second retry.
 */
#include "ViewModelFixture.h"

#include "sidebar/SaveFailureBannerModel.h"

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

class SaveFailureBannerModelTest : public ViewModelFixture {};

TEST_F(SaveFailureBannerModelTest, TheSaveFailureBannerCountsUnsavedMeetingsAndRetries)
{
    const Meeting first = store->create(QStringLiteral("First"));
    const Meeting second = store->create(QStringLiteral("Second"));
    SaveFailureBannerModel banner(*store);
    EXPECT_FALSE(banner.visible());

    blockRecord(first.id);
    store->setTitle(QStringLiteral("First, renamed"), first.id);
    ASSERT_TRUE(store->saveFailures().contains(first.id));
    EXPECT_TRUE(banner.visible());
    EXPECT_EQ(banner.headline(), QStringLiteral("Changes in 1 meeting(s) are not saved to disk."));

    struct Case {
        std::optional<QUuid> selected;
        bool hasDetail;
    };
    // The detail line shows only the selected meeting's own failure.
    for (const Case &c : {Case{first.id, true}, Case{second.id, false}, Case{std::nullopt, false}}) {
        store->setSelectedID(c.selected);
        EXPECT_EQ(banner.hasDetail(), c.hasDetail);
        EXPECT_EQ(banner.detail().isEmpty(), !c.hasDetail);
    }

    // Storage still unavailable: the banner stays with the same count.
    banner.retry();
    EXPECT_TRUE(banner.visible());
    EXPECT_EQ(banner.headline(), QStringLiteral("Changes in 1 meeting(s) are not saved to disk."));

    // The block stands as a directory at the path of meeting.json, so it is removed as one. The
    // next retry can then write the new title there.
    QDir(repository().directory(first.id) + QStringLiteral("/meeting.json")).removeRecursively();
    banner.retry();
    EXPECT_FALSE(banner.visible());
    EXPECT_EQ(onDisk(first.id).title, QStringLiteral("First, renamed"));
}

} // namespace
