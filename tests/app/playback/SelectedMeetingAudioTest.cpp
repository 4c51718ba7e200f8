// The window's player follows the selected meeting and the recording.

#include "playback/AudioPlayback.h"
#include "playback/FakePlaybackBackend.h"
#include "playback/SelectedMeetingAudio.h"
#include "store/StoreFixture.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace kolvi;

namespace {

// Checks that a SelectedMeetingAudio loads, holds and empties the player in answer to store
// changes; the tests never call load() themselves. SetUp saves meetings with 30 seconds, 12
// seconds and no audio before it opens the store, so duration() tells which file is loaded. The
// follower is given plain pointers to the store and the player, and being declared last it is
// destroyed before both.
class SelectedMeetingAudioTest : public kolvi::testing::StoreFixture {
protected:
    std::shared_ptr<FakePlaybackBackend> backend = std::make_shared<FakePlaybackBackend>();
    AudioPlayback playback{backend};
    Meeting withAudio;
    Meeting shortAudio;
    Meeting silent;
    std::unique_ptr<MeetingStore> store;
    std::unique_ptr<SelectedMeetingAudio> follower;

    void SetUp() override
    {
        withAudio = savedWithAudio(QStringLiteral("long"), 1, 30);
        shortAudio = savedWithAudio(QStringLiteral("short"), 2, 12);
        silent = saved(QStringLiteral("no audio"), 3);
        store = open();
        follower = std::make_unique<SelectedMeetingAudio>(store.get(), &playback);
    }

    Meeting savedWithAudio(const QString &title, double createdAt, double seconds)
    {
        // Saved once to get the id that names the directory, and again below once the audio file
        // name is set.
        Meeting meeting = saved(title, createdAt);
        const QString path = repository().directory(meeting.id) + QStringLiteral("/meeting.wav");
        testfiles::writeFile(path, QByteArray("RIFF"));
        // The length comes from this registration, not from the four bytes written above. The path
        // must match the one the follower passes to the player, or the load fails as a missing
        // file.
        backend->addFile(path, seconds);
        meeting.audioFilename = QStringLiteral("meeting.wav");
        repository().save(meeting);
        return meeting;
    }

    void playAt(double seconds)
    {
        playback.playFrom(seconds);
        ASSERT_TRUE(playback.playing());
    }
};

TEST_F(SelectedMeetingAudioTest, TheSelectedMeetingsAudioIsLoadedAsTheSelectionChanges)
{
    // The last entry selects the first meeting again, to show that loading still works after the
    // player was emptied.
    const std::pair<std::optional<QUuid>, double> selections[] = {
        {withAudio.id, 30}, {shortAudio.id, 12}, {silent.id, 0}, {std::nullopt, 0}, {withAudio.id, 30}};
    for (const auto &[id, duration] : selections) {
        store->setSelectedID(id);
        EXPECT_EQ(playback.duration(), duration);
        EXPECT_EQ(playback.loaded(), duration > 0);
        EXPECT_FALSE(playback.error());
    }
}

TEST_F(SelectedMeetingAudioTest, ARecordingStopsAndHoldsThePlayerUntilItEnds)
{
    store->setSelectedID(withAudio.id);
    playAt(10);

    store->setRecording(true);
    EXPECT_FALSE(playback.playing());
    EXPECT_FALSE(backend->track()->playing);
    EXPECT_TRUE(playback.held());
    // While the player is held, neither way of starting may reach the track.
    playback.toggle();
    playback.playFrom(3);
    EXPECT_FALSE(playback.playing());
    EXPECT_FALSE(backend->track()->playing);

    store->setRecording(false);
    EXPECT_FALSE(playback.held());
    EXPECT_EQ(playback.position(), 0); // loaded afresh
    EXPECT_EQ(playback.duration(), 30);
    playback.toggle();
    EXPECT_TRUE(playback.playing());
}

TEST_F(SelectedMeetingAudioTest, TheMeetingBeingRecordedHasNoAudioInThePlayer)
{
    // Recording is already under way when the meeting is selected, so the selection itself must
    // leave the audio out.
    store->setRecordingID(shortAudio.id);
    store->setRecording(true);
    store->setSelectedID(shortAudio.id);
    EXPECT_FALSE(playback.loaded());
    // Only the meeting being recorded is left out; another one loads during the recording.
    store->setSelectedID(withAudio.id);
    EXPECT_EQ(playback.duration(), 30);
}

TEST_F(SelectedMeetingAudioTest, TheEndOfALongOperationLoadsTheAudioAgain)
{
    store->setSelectedID(withAudio.id);
    playAt(10);
    store->setBusy(true);
    EXPECT_TRUE(playback.playing());
    // The start of the operation left playback running; its end loads the file afresh, which stops
    // it and takes the position from 10 back to 0.
    store->setBusy(false);
    EXPECT_FALSE(playback.playing());
    EXPECT_EQ(playback.position(), 0);
    EXPECT_EQ(playback.duration(), 30);
}

} // namespace
