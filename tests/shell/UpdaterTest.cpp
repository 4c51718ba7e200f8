/*
 * Checks when the updater lets update checks and relaunches go ahead while a meeting store reports
 * work, and what it logs about it. The updater is fed from two sides: a real MeetingStore supplies
 * the recording and busy flags, and a fake driver asks for checks and relaunches as the framework
 * would. Flag changes reach the updater through the event loop, so a test changes the store, runs
 * the loop and only then looks at the driver's counters, the relaunch counters and the captured
 * log lines.
 */
#include "FakeUpdateDriver.h"
#include "UpdatePolicy.h"
#include "Updater.h"
#include "store/MeetingStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace kolvi;
using namespace kolvi::testing;
using Kind = UpdateDriver::CheckKind;

namespace {

// Every message of one logging category, as "<level> <text>".
class LogCapture {
public:
    explicit LogCapture(QByteArray category) : m_category(std::move(category))
    {
        // Set before the handler is installed, so that the first message to arrive already finds
        // its capture.
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        // The handler goes first, so that no new message is routed here once the capture is gone.
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList lines;

private:
    // Static because Qt takes a plain function pointer; the capture is reached through s_current.
    // Messages of other categories are dropped, not passed on to the previous handler.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (!s_current || QByteArray(context.category) != s_current->m_category)
            return;
        // A warning or debug message becomes "other", so it fails a comparison that expects "info"
        // or "error".
        const char *level = type == QtInfoMsg ? "info" : type == QtCriticalMsg ? "error" : "other";
        s_current->lines.append(QString::fromLatin1(level) + u' ' + message);
    }
    // One capture at a time: a second would take this over and leave it null when it ends.
    static inline LogCapture *s_current = nullptr;
    QByteArray m_category;
    QtMessageHandler m_previous;
};

// Several rounds, so that work queued while one round runs is delivered too.
void drain()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Members are destroyed in reverse order: the log capture first, then the updater, then the store
// it watches. The updater therefore never outlives its first store.
class UpdaterTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    std::unique_ptr<MeetingStore> store;
    FakeUpdateDriver *driver = nullptr;
    std::unique_ptr<Updater> updater;
    LogCapture log{"Vellora.updates"};

    void SetUp() override
    {
        MeetingStore::Options options;
        options.storageRoot = temp.path() + QStringLiteral("/library");
        store = std::make_unique<MeetingStore>(std::move(options));
        auto fake = std::make_unique<FakeUpdateDriver>();
        // Taken before ownership moves into the updater; the tests steer the fake through this
        // pointer, which is good only as long as the updater keeps the driver.
        driver = fake.get();
        updater = std::make_unique<Updater>(std::move(fake));
        updater->watch(store.get());
        // Delivers the store's initial flags, so that each test starts from a settled updater.
        drain();
    }

    // No events run between the two setters, so the step from recording to busy gives the event
    // loop no idle moment in which held work could start.
    void set(bool recording, bool busy)
    {
        store->setRecording(recording);
        store->setBusy(busy);
        drain();
    }
};

} // namespace

TEST(UpdatePolicy, OnlyARequestedCheckGoesAheadDuringWork)
{
    using UpdatePolicy::Moment;
    struct Case {
        Moment moment;
        bool recording, busy, allowed;
    };
    // The scheduled check and the relaunch are each tried idle, with recording alone and with busy
    // alone: either flag is enough to refuse them. The requested check is allowed even with both
    // set.
    const Case cases[] = {
        {Moment::RequestedCheck, false, false, true}, {Moment::RequestedCheck, true, true, true},
        {Moment::ScheduledCheck, false, false, true}, {Moment::ScheduledCheck, true, false, false},
        {Moment::ScheduledCheck, false, true, false}, {Moment::Relaunch, false, false, true},
        {Moment::Relaunch, true, false, false},       {Moment::Relaunch, false, true, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UpdatePolicy::mayProceed(c.moment, c.recording, c.busy), c.allowed)
            << int(c.moment) << c.recording << c.busy;
}

TEST_F(UpdaterTest, ScheduledChecksDuringARecordingAreRefusedAndRunOnceWhenIdle)
{
    set(true, false);
    // Compared as a whole below, so the domain, the code and the sentence shown to the user are
    // all fixed by this test.
    const UpdateDriver::Refusal refusal{QStringLiteral("Vellora.Updater"), 1,
                                        QStringLiteral("Updates wait until the recording and its transcript are finished.")};
    EXPECT_EQ(driver->askCheck(Kind::Scheduled), refusal);
    EXPECT_EQ(driver->askCheck(Kind::Scheduled), refusal);
    // The user's own check and an information check go ahead.
    EXPECT_EQ(driver->askCheck(Kind::Requested), std::nullopt);
    EXPECT_EQ(driver->askCheck(Kind::Information), std::nullopt);

    set(false, true); // the transcript is still being finished
    // Recording has ended, but busy alone still holds the skipped check back.
    EXPECT_EQ(driver->backgroundChecks, 0);
    set(false, false);
    // Two refusals lead to one check: the updater remembers that a check was skipped, not how
    // many.
    EXPECT_EQ(driver->backgroundChecks, 1);
    set(true, false);
    set(false, false);
    // The one run used up the skipped check, so a further recording without a refusal starts
    // nothing.
    EXPECT_EQ(driver->backgroundChecks, 1);
    EXPECT_EQ(driver->askCheck(Kind::Scheduled), std::nullopt);
    // One line for each refusal but a single one for the run; the requested and information checks
    // leave no line.
    EXPECT_EQ(log.lines, (QStringList{
                             QStringLiteral("info Skipping a scheduled update check during a recording"),
                             QStringLiteral("info Skipping a scheduled update check during a recording"),
                             QStringLiteral("info Recording finished; running the skipped update check"),
                         }));
}

TEST_F(UpdaterTest, ARelaunchIsHeldUntilRecordingAndProcessingEndAndRunsBeforeTheSkippedCheck)
{
    set(true, false);
    int first = 0, second = 0;
    EXPECT_EQ(driver->askCheck(Kind::Scheduled).has_value(), true);
    // True means the updater holds the relaunch; the counter passed in goes up when it is finally
    // carried out.
    EXPECT_TRUE(driver->askRelaunch({QStringLiteral("2.1"), QStringLiteral("210")}, first));
    set(false, true);
    // A newer relaunch replaces the held one, which is never called.
    EXPECT_TRUE(driver->askRelaunch({QStringLiteral("2.2"), QStringLiteral("220")}, second));
    EXPECT_EQ(first + second, 0);
    set(false, false);
    // Only the newer relaunch ran. The check refused earlier was kept as well, and runs in the
    // same idle moment.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(driver->backgroundChecks, 1);
    // Idle: the framework relaunches at once.
    int third = 0;
    // False leaves the relaunch to the framework, and nothing is logged for it.
    EXPECT_FALSE(driver->askRelaunch({QStringLiteral("2.3"), QStringLiteral("230")}, third));
    // The order of the last two lines is what shows that the relaunch comes before the skipped
    // check.
    EXPECT_EQ(log.lines, (QStringList{
                             QStringLiteral("info Skipping a scheduled update check during a recording"),
                             QStringLiteral("info Holding the update to 2.1 until the recording is finished"),
                             QStringLiteral("info Holding the update to 2.2 until the recording is finished"),
                             QStringLiteral("info Recording finished; relaunching into the update"),
                             QStringLiteral("info Recording finished; running the skipped update check"),
                         }));
}

TEST_F(UpdaterTest, FrameworkEventsAreLoggedInTheirWords)
{
    UpdateDriver::Delegate &delegate = *driver->delegate;
    // The two texts differ so that the log shows which is used: the found line has both, the later
    // ones only "300".
    const UpdateDriver::Item item{QStringLiteral("3.0 beta"), QStringLiteral("300")};
    delegate.didFindValidUpdate(item);
    delegate.didNotFindUpdate();
    delegate.didDownloadUpdate(item);
    delegate.didExtractUpdate(item);
    delegate.willInstallUpdate(item);
    delegate.didAbort(QStringLiteral("The feed could not be read."));
    EXPECT_EQ(log.lines, (QStringList{
                             QStringLiteral("info Found update 3.0 beta (300)"),
                             QStringLiteral("info No update available"),
                             QStringLiteral("info Downloaded update 300"),
                             QStringLiteral("info Verified and extracted update 300"),
                             QStringLiteral("info Installing update 300"),
                             QStringLiteral("error Update stopped: The feed could not be read."),
                         }));
}

TEST_F(UpdaterTest, WatchingAgainFollowsOnlyTheNewStoreAndDeliversItsFlagsFromTheEventLoop)
{
    QTemporaryDir other;
    MeetingStore::Options options;
    options.storageRoot = other.path() + QStringLiteral("/library");
    MeetingStore second(std::move(options));
    // Set before watch(), so the updater has to pick up the store's present state and not just
    // later changes.
    second.setRecording(true);
    updater->watch(&second);
    // Not yet delivered: a relaunch asked now goes ahead.
    int relaunched = 0;
    EXPECT_FALSE(driver->askRelaunch({QStringLiteral("4"), QStringLiteral("4")}, relaunched));
    drain();
    // The same request is now held, since the loop has delivered the second store's recording
    // flag.
    EXPECT_TRUE(driver->askRelaunch({QStringLiteral("4"), QStringLiteral("4")}, relaunched));
    // The first store is no longer watched.
    store->setRecording(false);
    drain();
    EXPECT_EQ(relaunched, 0);
    second.setRecording(false);
    drain();
    // The held relaunch is released by the store now watched, and runs once.
    EXPECT_EQ(relaunched, 1);
}

TEST_F(UpdaterTest, CanCheckMirrorsTheFramework)
{
    EXPECT_TRUE(updater->isAvailable());
    EXPECT_TRUE(updater->canCheckForUpdates());
    driver->setCanCheck(false);
    EXPECT_FALSE(updater->canCheckForUpdates());
    // The request reaches the driver even while it says it cannot check: the updater does not
    // filter it.
    updater->checkForUpdates();
    EXPECT_EQ(driver->userChecks, 1);
}

TEST(UpdaterWithoutDriver, IsUnavailableSilentAndIgnoresTheStore)
{
    LogCapture log("Vellora.updates");
    QTemporaryDir temp;
    MeetingStore::Options options;
    options.storageRoot = temp.path() + QStringLiteral("/library");
    MeetingStore store(std::move(options));
    // Without a driver, watching a store, changing its flags and asking for a check must all be
    // harmless and leave no log line.
    Updater updater;
    updater.watch(&store);
    store.setRecording(true);
    store.setRecording(false);
    updater.checkForUpdates();
    drain();
    EXPECT_FALSE(updater.isAvailable());
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    EXPECT_TRUE(log.lines.isEmpty());
}
