// Against the notification service stand-in on the private bus of
// scripts/with-test-keyring (scripts/test starts it); skipped without one.

#include "FreedesktopNotifications.h"
#include "NotificationServiceStandIn.h"
#include "TestBus.h"

#include <QCoroTask>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace kolvi;
using kolvi::standin::NotificationServiceStandIn;

namespace {

const QString clientName = QStringLiteral("kolvi-test-notifications-client");

using Signal = QPair<quint32, QString>;

class FreedesktopNotificationsTest : public ::testing::Test {
protected:
    std::unique_ptr<NotificationServiceStandIn> server;
    std::unique_ptr<FreedesktopNotifications> notifications;

    void SetUp() override
    {
        if (kolvi::testing::testBusAddress().isEmpty())
            GTEST_SKIP() << "no test bus (run under scripts/with-test-keyring)";
        // The service is on the bus before the client object is made, so the tests begin with a
        // service that can be reached.
        server = std::make_unique<NotificationServiceStandIn>(kolvi::testing::testBusAddress());
        ASSERT_TRUE(server->start());
        QDBusConnection client = kolvi::testing::connectToTestBus(clientName);
        ASSERT_TRUE(client.isConnected());
        notifications = std::make_unique<FreedesktopNotifications>(client);
    }

    void TearDown() override
    {
        // TearDown also runs after a skipped or failed SetUp, when both pointers may still be
        // empty, and reset() accepts that. The notifications go before the disconnect because a
        // connection stays open while a QDBusConnection still refers to it.
        notifications.reset();
        server.reset();
        QDBusConnection::disconnectFromBus(clientName);
    }

    // Without an id this records a failure and returns 0, which the protocol never uses as an id,
    // and the test goes on. An ASSERT cannot be used here, as it needs a function that returns
    // void.
    quint32 show(FreedesktopNotifications &target, DesktopNotification notification = reminder())
    {
        const std::optional<quint32> id = QCoro::waitFor(target.notify(std::move(notification)));
        EXPECT_TRUE(id);
        return id.value_or(0);
    }

    static DesktopNotification reminder()
    {
        DesktopNotification n;
        n.appName = QStringLiteral("Kolvi");
        n.icon = QStringLiteral("kolvi");
        // Title and body both hold <, > and &, so a test can see which of the two was escaped.
        n.title = QStringLiteral("<Design> & review");
        n.body = QStringLiteral("Starts in a minute with <b>Ann</b> & Bo.");
        n.actions = {{QStringLiteral("default"), QStringLiteral("Open")},
                     {QStringLiteral("kolvi.record"), QStringLiteral("Start recording")}};
        // The protocol wants the urgency as a byte. A plain 1 would make the variant an int and be
        // sent as another D-Bus type.
        n.hints = {{QStringLiteral("urgency"), QVariant::fromValue(uchar(1))},
                   {QStringLiteral("sound-name"), QStringLiteral("message-new-instant")}};
        return n;
    }

    // The action signals this object reported, waiting until `expected`
    // many arrived (the last one sent after those that must not arrive, so
    // that those had their chance first).
    static QList<Signal> actions(QSignalSpy &spy, qsizetype expected)
    {
        // Ends when enough signals are there or when 10 seconds pass without one. The list
        // returned holds every signal seen so far, so one that should not have come shows up in
        // the comparison.
        while (spy.size() < expected && spy.wait(10'000)) {
        }
        QList<Signal> seen;
        for (const QList<QVariant> &arguments : std::as_const(spy))
            seen.append({arguments.at(0).value<quint32>(), arguments.at(1).toString()});
        return seen;
    }
};

TEST_F(FreedesktopNotificationsTest, NotifySendsTheNotificationAsTheProtocolAsks)
{
    struct Case {
        const char *name;
        QStringList capabilities;
        QString body;
    };
    const QList<Case> cases{
        {"a server that reads markup gets the body escaped",
         {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")},
         QStringLiteral("Starts in a minute with &lt;b&gt;Ann&lt;/b&gt; &amp; Bo.")},
        {"a server that shows the body as it is gets it unchanged",
         {QStringLiteral("actions"), QStringLiteral("body")},
         QStringLiteral("Starts in a minute with <b>Ann</b> & Bo.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The capabilities are set before the object of this case is made and asked to notify, so
        // nothing an object may have kept from the previous case can decide how the body is sent.
        server->capabilities = c.capabilities;
        server->notified.clear();
        FreedesktopNotifications fresh(kolvi::testing::connectToTestBus(clientName));
        const quint32 id = show(fresh);
        ASSERT_EQ(server->notified.size(), 1);
        const NotificationServiceStandIn::Notified &call = server->notified.first();
        EXPECT_EQ(call.id, id);
        EXPECT_EQ(call.appName, QStringLiteral("Kolvi"));
        // 0 asks for a new notification instead of replacing an existing one.
        EXPECT_EQ(call.replacesId, 0u);
        EXPECT_EQ(call.appIcon, QStringLiteral("kolvi"));
        // The summary is plain text in the protocol: never escaped.
        EXPECT_EQ(call.summary, QStringLiteral("<Design> & review"));
        EXPECT_EQ(call.body, c.body);
        // The protocol takes the actions as one flat list in which each key is followed by its
        // label, so two actions become four strings.
        EXPECT_EQ(call.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open"),
                                             QStringLiteral("kolvi.record"), QStringLiteral("Start recording")}));
        // The type is checked by itself because value<uchar>() would also convert an int and hide
        // a wrong one.
        EXPECT_EQ(call.hints.value(QStringLiteral("urgency")).metaType(), QMetaType::fromType<uchar>());
        EXPECT_EQ(call.hints.value(QStringLiteral("urgency")).value<uchar>(), 1);
        EXPECT_EQ(call.hints.value(QStringLiteral("sound-name")), QStringLiteral("message-new-instant"));
        // -1 leaves it to the service when the notification expires.
        EXPECT_EQ(call.expireTimeout, -1);
    }
}

TEST_F(FreedesktopNotificationsTest, OnlyTheServicesSignalsForOurNotificationsAreReported)
{
    const quint32 id = show(*notifications);
    QSignalSpy spy(notifications.get(), &DesktopNotifications::actionInvoked);

    // Another program on the bus claims our notification's action.
    standin::sendSignalAsAnotherProgram(kolvi::testing::testBusAddress(), FreedesktopNotifications::path,
                                        FreedesktopNotifications::service, QStringLiteral("ActionInvoked"),
                                        {QVariant::fromValue(uint(id)), QStringLiteral("kolvi.record")});
    // The service reports an action on a notification of another program.
    server->invokeAction(id + 100, QStringLiteral("kolvi.record"));
    server->invokeAction(id, QStringLiteral("default"));
    // The three signals differ in id or key, so a wrong list shows which one got through: the
    // other program's has our id with kolvi.record, the foreign notification's has id + 100, and
    // only the genuine one has our id with default.
    EXPECT_EQ(actions(spy, 1), (QList<Signal>{{id, QStringLiteral("default")}}));
}

TEST_F(FreedesktopNotificationsTest, AClosedNotificationOrAnotherServicesIdIsNoLongerOurs)
{
    const quint32 first = show(*notifications);
    const quint32 second = show(*notifications);
    QSignalSpy closed(notifications.get(), &DesktopNotifications::closed);
    QSignalSpy spy(notifications.get(), &DesktopNotifications::actionInvoked);

    // The wait below makes sure that the client has handled the closing before an action on the
    // closed notification is sent.
    server->closeNotification(first, 2);
    ASSERT_TRUE(closed.wait(10'000));
    EXPECT_EQ(closed.first().at(0).value<quint32>(), first);
    server->invokeAction(first, QStringLiteral("kolvi.record"));
    // Sent after the action on the closed notification and by the same service, so once this one
    // arrives the other has already been passed over.
    server->invokeAction(second, QStringLiteral("kolvi.record"));
    EXPECT_EQ(actions(spy, 1), (QList<Signal>{{second, QStringLiteral("kolvi.record")}}));

    // The service is replaced by another that numbers from 1 again: the ids
    // we had are gone with the old one.
    spy.clear();
    // The old service gives up the name before the next one claims it. The second notification was
    // still open at this point, so only the change of service can make its id invalid.
    server->stop();
    NotificationServiceStandIn next(kolvi::testing::testBusAddress());
    ASSERT_TRUE(next.start());
    next.invokeAction(second, QStringLiteral("kolvi.record"));
    // With numbering from 1 the ids so far were 1 and 2, and the new service gives 1 again. That
    // number was closed before, yet it has to count as ours from now on. The stale action on 2 is
    // sent first, while the new service has shown nothing of ours.
    const quint32 third = show(*notifications);
    next.invokeAction(third, QStringLiteral("default"));
    EXPECT_EQ(actions(spy, 1), (QList<Signal>{{third, QStringLiteral("default")}}));
}

TEST_F(FreedesktopNotificationsTest, ClosingReachesTheServiceForOurNotificationsOnly)
{
    const quint32 id = show(*notifications);
    QSignalSpy closed(notifications.get(), &DesktopNotifications::closed);
    // The foreign id is closed first. When the closing of our own is announced, a request for the
    // foreign one would already be in the service's list, so a list with one entry shows that it
    // was never sent.
    notifications->close(id + 100);
    notifications->close(id);
    ASSERT_TRUE(closed.wait(10'000));
    EXPECT_EQ(server->closeRequests, QList<uint>{id});
}

TEST_F(FreedesktopNotificationsTest, WithoutAServiceNothingIsShownAndItIsUnreachable)
{
    EXPECT_TRUE(QCoro::waitFor(notifications->reachable()));
    server->stop();
    // The same object is asked again after the service has gone, so an earlier positive answer
    // must not be kept. notify() then gives no id at all, not an id of 0.
    EXPECT_FALSE(QCoro::waitFor(notifications->reachable()));
    EXPECT_EQ(QCoro::waitFor(notifications->notify(reminder())), std::nullopt);
}

TEST(FreedesktopNotificationsMarkup, EscapesWhatAServerWouldReadAsMarkup)
{
    // The & of the existing "&amp;" is escaped like any other, giving "&amp;amp;", so the reader
    // sees the text as it was written. An & has to be replaced before < and >, or the "&lt;" just
    // made would turn into "&amp;lt;". Quotes and apostrophes stay as they are.
    EXPECT_EQ(FreedesktopNotifications::escapeMarkup(QStringLiteral("<a href=\"x\">Ann</a> & Bo's &amp;")),
              QStringLiteral("&lt;a href=\"x\"&gt;Ann&lt;/a&gt; &amp; Bo's &amp;amp;"));
    EXPECT_EQ(FreedesktopNotifications::escapeMarkup(QStringLiteral("Renée 🗓")), QStringLiteral("Renée 🗓"));
}

} // namespace
