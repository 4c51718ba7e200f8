// The portal appearance source against a stand-in settings portal on a
// private D-Bus bus of the test's own (a dbus-daemon started here).

#include "FixedAppearanceSource.h"
#include "PortalAppearanceSource.h"
#include "PrivateBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace kolvi;
using kolvi::testing::PrivateBus;

namespace {

// The settings portal's Read method and SettingChanged signal, answering one
// value for the appearance's colour scheme.
class StandInPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    StandInPortal(QDBusConnection bus, QVariant scheme)
        : m_bus(std::move(bus))
        , m_scheme(std::move(scheme))
    {
        // The object is exported before the name is claimed, so a client that sees the name owned
        // finds the object already there.
        m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
        m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~StandInPortal() override
    {
        // The next stand-in takes the name over.
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    }

    // Only announces a value: m_scheme stays as it was, so a later Read still answers the scheme
    // given at construction. The signal leaves on the connection that also sends the Read replies,
    // which is what roundTrip relies on.
    void change(const QString &nameSpace, const QString &key, const QVariant &value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        // The extra QDBusVariant makes the third argument travel as a D-Bus variant. A plain
        // QVariant would be sent as the type it holds, and the signal's signature would no longer
        // be the portal's.
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

public Q_SLOTS:
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        // The reply is already one variant, so a scheme that is itself a QDBusVariant arrives as a
        // variant within a variant. Other settings are answered with a text, not with an error.
        if (nameSpace == QStringLiteral("org.freedesktop.appearance") && key == QStringLiteral("color-scheme"))
            return QDBusVariant(m_scheme);
        return QDBusVariant(QVariant(QString()));
    }

private:
    QDBusConnection m_bus;
    QVariant m_scheme;
};

class PortalAppearance : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty address means that the bus did not start. Skipping in SetUp keeps the test body
        // from running at all.
        if (bus.address().isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
    }

    PrivateBus bus;
};

// Returns once everything the portal sent before now has reached `client`:
// the bus keeps each sender's messages in order.
void roundTrip(QDBusConnection client)
{
    // Pass the connection that the source itself uses. Order holds between one sender and one
    // receiver, so a reply on another connection would say nothing about the signals sent to the
    // source.
    QDBusMessage read = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.Settings"),
                                                       QStringLiteral("Read"));
    read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // The portal object lives in this same thread, so a blocking call would stop the event loop
    // that has to answer it.
    QDBusPendingCallWatcher watcher(client.asyncCall(read, 5000));
    QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
    // The wait outlasts the call's own limit of 5 seconds, so a call without an answer still ends
    // as an error within it. The watcher emits finished for an error as well.
    ASSERT_TRUE(finished.wait(10'000));
}

// Waits for the source's first read to end.
bool readFinished(PortalAppearanceSource &source)
{
    // The spy is attached after the source's constructor has returned, so the source has to emit
    // readFinished later, from the event loop, even when it has no bus. Do not run an event loop
    // between making the source and calling this.
    QSignalSpy finished(&source, &PortalAppearanceSource::readFinished);
    return finished.wait(10'000);
}

} // namespace

TEST_F(PortalAppearance, TheColourSchemeOneIsDarkAndEveryOtherValueLight)
{
    struct Case {
        const char *what;
        QVariant scheme;
        bool dark;
    };
    // Only an unsigned 1 means dark, plain or wrapped once more. The type counts too: 1u travels
    // as a D-Bus uint32 and 1 as an int32, so the signed one is light.
    const Case cases[] = {
        {"1 (prefers dark)", QVariant::fromValue(1u), true},
        {"0 (no preference)", QVariant::fromValue(0u), false},
        {"2 (prefers light)", QVariant::fromValue(2u), false},
        {"an unknown scheme", QVariant::fromValue(7u), false},
        {"a signed 1", QVariant::fromValue(1), false},
        {"a text", QVariant(QStringLiteral("1")), false},
        {"1 wrapped once more, as older portals send it", QVariant::fromValue(QDBusVariant(QVariant::fromValue(1u))),
         true},
    };
    for (const Case &c : cases) {
        // Each case has its own portal and source. At the end of a round the source goes first,
        // then the portal, which frees the name for the next round.
        StandInPortal portal(bus.connect(), c.scheme);
        PortalAppearanceSource source(bus.connect());
        EXPECT_FALSE(source.dark()) << c.what << ": light until the portal answers";
        ASSERT_TRUE(readFinished(source)) << c.what;
        EXPECT_EQ(source.dark(), c.dark) << c.what;
        EXPECT_TRUE(source.answered()) << c.what;
    }
}

TEST_F(PortalAppearance, FollowsTheSchemeWhenTheDesktopChangesIt)
{
    StandInPortal portal(bus.connect(), QVariant::fromValue(0u));
    // Kept in a variable because roundTrip has to ask over the very connection that the source
    // listens on.
    QDBusConnection client = bus.connect();
    PortalAppearanceSource source(client);
    ASSERT_TRUE(readFinished(source));
    QList<bool> seen;
    QObject::connect(&source, &AppearanceSource::darkChanged, [&] { seen.append(source.dark()); });

    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    const QString scheme = QStringLiteral("color-scheme");
    // The source starts light at 0. This turns it dark and the final 2 turns it light, giving
    // {true, false}. The two foreign settings carry 0, so a source that checked only the namespace
    // or only the key would turn light in between and add entries. The repeated 1 must not
    // announce anything.
    portal.change(appearance, scheme, 1u);
    // Other settings leave it alone.
    portal.change(appearance, QStringLiteral("accent-color"), 0u);
    portal.change(QStringLiteral("org.gnome.desktop.interface"), scheme, 0u);
    portal.change(appearance, scheme, 1u);
    portal.change(appearance, scheme, 2u);
    // The signals are handled only when the event loop runs, so without this the list would be
    // checked too early.
    roundTrip(client);

    EXPECT_EQ(seen, (QList<bool>{true, false}));
    EXPECT_FALSE(source.dark());
}

TEST_F(PortalAppearance, WithoutAPortalTheAppearanceIsLight)
{
    PortalAppearanceSource source(bus.connect());
    // A read that fails has to end as well. answered() then tells this light from that of a portal
    // that answered 0.
    ASSERT_TRUE(readFinished(source));
    EXPECT_FALSE(source.dark());
    EXPECT_FALSE(source.answered());
}

TEST(PortalAppearanceWithoutBus, ADisconnectedBusGivesLightAndFinishesTheRead)
{
    // A QDBusConnection made from an unknown name is simply not connected, so this test needs no
    // dbus-daemon and no fixture.
    PortalAppearanceSource source(QDBusConnection(QStringLiteral("no-such-connection")));
    ASSERT_TRUE(readFinished(source));
    EXPECT_FALSE(source.dark());
}

TEST(FixedAppearance, AnnouncesOnlyRealChanges)
{
    FixedAppearanceSource source(false);
    QSignalSpy changed(&source, &AppearanceSource::darkChanged);
    source.setDark(false);
    source.setDark(true);
    source.setDark(true);
    EXPECT_TRUE(source.dark());
    // Of the three calls only the middle one, from false to true, changes the value.
    EXPECT_EQ(changed.count(), 1);
}

#include "AppearanceSourceTest.moc"
