// Reminders shown through the desktop's notification service, played by its
// stand-in on the private bus of scripts/with-test-keyring (scripts/test
// starts it); skipped without one.

#include "AppIdentity.h"
#include "AppSettings.h"
#include "FreedesktopNotifications.h"
#include "GnomeNotificationSetting.h"
#include "TestFiles.h"
#include "NotificationServiceStandIn.h"
#include "ReminderFixture.h"
#include "TestBus.h"
#include "store/RecordingFixture.h"

#include <algorithm>

using namespace kolvi;
using namespace kolvi::testing;
using kolvi::standin::NotificationServiceStandIn;

namespace {

const QString clientName = QStringLiteral("kolvi-test-reminders-client");

class MeetingRemindersBus : public ReminderFixture {
protected:
    std::unique_ptr<NotificationServiceStandIn> server;
    std::unique_ptr<MeetingReminders> reminders;

    void SetUp() override
    {
        ReminderFixture::SetUp();
        if (testBusAddress().isEmpty())
            GTEST_SKIP() << "no test bus (run under scripts/with-test-keyring)";
        server = std::make_unique<NotificationServiceStandIn>(testBusAddress());
        ASSERT_TRUE(server->start());
        QDBusConnection client = connectToTestBus(clientName);
        ASSERT_TRUE(client.isConnected());
        reminders = std::make_unique<MeetingReminders>(std::make_shared<FreedesktopNotifications>(client), clock);
    }

    void TearDown() override
    {
        reminders.reset();
        server.reset();
        QDBusConnection::disconnectFromBus(clientName);
        ReminderFixture::TearDown();
    }
};

TEST_F(MeetingRemindersBus, AReminderIsShownAndItsRecordActionReachesTheHandler)
{
    QList<ReminderResponse> responses;
    reminders->setResponseHandler([&](const ReminderResponse &response) { responses.append(response); });
    // Invitations come from anyone: their texts are no markup.
    const CalendarEvent call = callAt(QStringLiteral("Design <review> & plan"), 600,
                                      {QStringLiteral("Ann <ann@example.com>"), QStringLiteral("Bo & Co")});
    reminders->schedule({call});
    clock->advance(539);
    QCoreApplication::processEvents();
    EXPECT_TRUE(server->notified.isEmpty());
    clock->advance(1);
    ASSERT_TRUE(settle([&] { return !server->notified.isEmpty(); }));

    const NotificationServiceStandIn::Notified &shown = server->notified.first();
    EXPECT_EQ(shown.appName, QStringLiteral("Kolvi"));
    EXPECT_EQ(shown.replacesId, 0u);
    EXPECT_EQ(shown.summary, QStringLiteral("Design <review> & plan"));
    EXPECT_EQ(shown.body, QStringLiteral("Starts in a minute with Ann &lt;ann@example.com&gt; and Bo &amp; Co."));
    EXPECT_EQ(shown.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open"),
                                          QStringLiteral("kolvi.record"), QStringLiteral("Start recording")}));
    EXPECT_EQ(shown.hints.value(QStringLiteral("sound-name")), QStringLiteral("message-new-instant"));

    // A program that is not the service claims a click first, and the
    // service reports one on a notification of another program; both come
    // before the user's action and must not be taken for it.
    standin::sendSignalAsAnotherProgram(testBusAddress(), FreedesktopNotifications::path,
                                        FreedesktopNotifications::service, QStringLiteral("ActionInvoked"),
                                        {QVariant::fromValue(shown.id), QStringLiteral("default")});
    server->invokeAction(shown.id + 1, QStringLiteral("default"));
    server->invokeAction(shown.id, QStringLiteral("kolvi.record"));
    ASSERT_TRUE(settle([&] {
        return std::any_of(responses.cbegin(), responses.cend(), [](const ReminderResponse &r) {
            return r.actionIdentifier == QStringLiteral("kolvi.record");
        });
    }));
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses[0].actionIdentifier, QStringLiteral("kolvi.record"));
    EXPECT_EQ(responses[0].userInfo, (QVariantMap{{QStringLiteral("sourceKey"), call.source.key()}}));
}

// GNOME's switch for this application, read through GSettings as GNOME
// Shell keeps it; the keyfile backend (GSETTINGS_BACKEND, set for this
// program) stands in for dconf, in this program's own configuration folder.
TEST_F(MeetingRemindersBus, BlockedWhileGnomeSwitchesOurNotificationsOff)
{
    if (qgetenv("GSETTINGS_BACKEND") != "keyfile")
        GTEST_SKIP() << "needs GSETTINGS_BACKEND=keyfile";
    const QString keyfile = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/glib-2.0/settings/keyfile");
    const QString group = GnomeNotificationSetting::path(AppIdentity::applicationId()).mid(1).chopped(1);
    EXPECT_EQ(group, QStringLiteral("org/gnome/desktop/notifications/application/org-kolvi-kolvi-tests"));
    const auto write = [&](bool enable) {
        testfiles::writeFile(keyfile, QStringLiteral("[%1]\nenable=%2\n")
                                          .arg(group, enable ? QStringLiteral("true") : QStringLiteral("false"))
                                          .toUtf8());
    };
    write(false);
    EXPECT_TRUE(QCoro::waitFor(reminders->notificationsBlocked()));
    // Switched on again: seen once GLib has read the file anew.
    write(true);
    EXPECT_TRUE(settle([&] { return !QCoro::waitFor(reminders->notificationsBlocked()); }));
    // The reminders setting off: never blocked.
    write(false);
    ASSERT_TRUE(settle([&] { return QCoro::waitFor(reminders->notificationsBlocked()); }));
    AppSettings::open()->setValue(QStringLiteral("MeetingReminders"), false);
    EXPECT_FALSE(QCoro::waitFor(reminders->notificationsBlocked()));
    AppSettings::open()->remove(QStringLiteral("MeetingReminders"));
    QFile::remove(keyfile);
}

TEST_F(MeetingRemindersBus, BlockedWhileTheServiceIsGone)
{
    EXPECT_FALSE(QCoro::waitFor(reminders->notificationsBlocked()));
    server->stop();
    EXPECT_TRUE(QCoro::waitFor(reminders->notificationsBlocked()));
}

} // namespace
