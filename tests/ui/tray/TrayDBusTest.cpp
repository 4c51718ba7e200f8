// The tray item as the desktop sees it: on a private X server and session
// bus (scripts/with-test-display) with the stand-in StatusNotifierWatcher of
// tools/standin, everything read back over D-Bus from the item itself.

#include "ViewModelFixture.h"

#include "audio/CaptureLevels.h"
#include "commands/UpdaterLink.h"
#include "tray/TrayHost.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// Counts one D-Bus signal of the tray item.
class SignalCounter : public QObject {
    Q_OBJECT

public:
    int count = 0;

public Q_SLOTS:
    void hit() { ++count; }
};

struct MenuItem {
    int id = 0;
    QString label;
    bool visible = true;
    bool enabled = true;
    bool separator = false;
};

// A connection of its own, as a desktop's tray host has; calls wait in an
// event loop, so the item, which answers on this thread, can reply.
QDBusConnection reader()
{
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray-reader"));
}

QVariant call(const QString &service, const QString &path, const QString &interface, const QString &method,
              const QVariantList &arguments, int index = 0)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = reader().call(message, QDBus::BlockWithGui, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() <= index) {
        ADD_FAILURE() << method.toStdString() << ": " << reply.errorMessage().toStdString();
        return {};
    }
    return index < 0 ? QVariant() : reply.arguments().at(index);
}

QVariant property(const QString &service, const QString &path, const QString &interface, const QString &name)
{
    return call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                {interface, name})
        .value<QDBusVariant>()
        .variant();
}

// A label as a desktop shows it: "_" marks the next character as the access
// key, "__" is an underscore.
QString shownLabel(const QString &label)
{
    QString shown;
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label[i] == QLatin1Char('_') && i + 1 < label.size())
            ++i;
        shown.append(label[i]);
    }
    return shown;
}

// com.canonical.dbusmenu's layout (ia{sv}av), flattened below the root.
void readLayout(const QDBusArgument &argument, QList<MenuItem> &items, bool root)
{
    int id = 0;
    QVariantMap properties;
    argument.beginStructure();
    argument >> id >> properties;
    if (!root) {
        MenuItem item;
        item.id = id;
        item.label = shownLabel(properties.value(QStringLiteral("label")).toString());
        item.visible = properties.value(QStringLiteral("visible"), true).toBool();
        item.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
        item.separator = properties.value(QStringLiteral("type")).toString() == QStringLiteral("separator");
        items.append(item);
    }
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        readLayout(child.variant().value<QDBusArgument>(), items, false);
    }
    argument.endArray();
    argument.endStructure();
}

// The items the watcher holds now, as "<bus name><path>".
QStringList registeredItems()
{
    return property(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
                    QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("RegisteredStatusNotifierItems"))
        .toStringList();
}

// Starts the stand-in watcher; false when it did not say it is ready.
bool startWatcher(QProcess &watcher)
{
    watcher.start(QStringLiteral(KOLVI_SNI_WATCHER), {});
    return watcher.waitForReadyRead(10'000) && watcher.readAllStandardOutput().startsWith("ready");
}

void stopWatcher(QProcess &watcher)
{
    watcher.terminate();
    watcher.waitForFinished(5000);
}

// The desktop's panel starting after the application, as at login. Its
// suite comes first in this program: Qt looks for a tray once per process,
// and no watcher may run before this test starts one.
class TrayLaterTest : public ViewModelFixture {
protected:
    void SetUp() override
    {
        if (qgetenv("QT_QPA_PLATFORM") != "xcb")
            GTEST_SKIP() << "needs scripts/with-test-display";
        ViewModelFixture::SetUp();
    }

    UpdaterLink updater;
};

TEST_F(TrayLaterTest, TheItemAppearsWhenATrayStartsLaterAndReturnsToANewWatcher)
{
    int made = 0;
    TrayHost host([&] {
        ++made;
        return std::make_unique<TrayItem>(*store, *engines, *coordinator, updater, TrayItem::Actions{});
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(host.item(), nullptr); // no tray of any kind yet

    QProcess watcher;
    ASSERT_TRUE(startWatcher(watcher));
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.item() != nullptr; }, 10'000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !registeredItems().isEmpty(); }, 10'000));

    // The panel restarts: the new watcher holds the item again.
    stopWatcher(watcher);
    ASSERT_TRUE(startWatcher(watcher));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !registeredItems().isEmpty(); }, 10'000));
    EXPECT_EQ(made, 1);
    stopWatcher(watcher);
}

class TrayDBusTest : public ViewModelFixture {
protected:
    static void SetUpTestSuite()
    {
        // The watcher must answer before anything asks whether a tray exists.
        watcher = new QProcess();
        watcher->start(QStringLiteral(KOLVI_SNI_WATCHER), {});
        if (!watcher->waitForReadyRead(10'000) || !watcher->readAllStandardOutput().startsWith("ready"))
            qWarning("the stand-in watcher did not start: %s", watcher->readAllStandardError().constData());
    }

    static void TearDownTestSuite()
    {
        watcher->terminate();
        watcher->waitForFinished(5000);
        delete watcher;
        watcher = nullptr;
    }

    void SetUp() override
    {
        if (qgetenv("QT_QPA_PLATFORM") != "xcb")
            GTEST_SKIP() << "needs scripts/with-test-display";
        ViewModelFixture::SetUp();
    }

    std::unique_ptr<TrayItem> tray()
    {
        TrayItem::Actions actions;
        actions.showWindow = [this] { ++windowShown; };
        TrayItem::Options options;
        options.clock = {[this] { return now; }, std::chrono::milliseconds(0)};
        return std::make_unique<TrayItem>(*store, *engines, *coordinator, updater, actions, options);
    }

    // The item the watcher holds: its bus name and object path.
    std::pair<QString, QString> registeredItem()
    {
        QStringList items;
        const bool found = QTest::qWaitFor(
            [&] {
                items = property(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                 QStringLiteral("/StatusNotifierWatcher"),
                                 QStringLiteral("org.kde.StatusNotifierWatcher"),
                                 QStringLiteral("RegisteredStatusNotifierItems"))
                            .toStringList();
                return !items.isEmpty();
            },
            10'000);
        if (!found)
            return {};
        const QString entry = items.last();
        const qsizetype slash = entry.indexOf(QLatin1Char('/'));
        return {entry.left(slash), entry.mid(slash)};
    }

    QString toolTip(const std::pair<QString, QString> &item)
    {
        const QDBusArgument argument = property(item.first, item.second, QStringLiteral("org.kde.StatusNotifierItem"),
                                                QStringLiteral("ToolTip"))
                                           .value<QDBusArgument>();
        QString icon, title, text;
        argument.beginStructure();
        argument >> icon;
        readPixmaps(argument);
        argument >> title >> text;
        argument.endStructure();
        return text.isEmpty() ? title : title + QLatin1Char('|') + text;
    }

    static QString menuPath(const std::pair<QString, QString> &item)
    {
        return property(item.first, item.second, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu"))
            .value<QDBusObjectPath>()
            .path();
    }

    QVariant itemProperty(const std::pair<QString, QString> &item, const QString &name)
    {
        return property(item.first, item.second, QStringLiteral("org.kde.StatusNotifierItem"), name);
    }

    // Reads an array of images a(iiay), ARGB32 in network byte order, and
    // gives the largest alpha among their pixels; -1 without any image.
    static int readPixmaps(const QDBusArgument &argument)
    {
        int alpha = -1;
        argument.beginArray();
        while (!argument.atEnd()) {
            int width = 0, height = 0;
            QByteArray pixels;
            argument.beginStructure();
            argument >> width >> height >> pixels;
            argument.endStructure();
            for (qsizetype i = 0; i + 3 < pixels.size(); i += 4)
                alpha = std::max(alpha, int(quint8(pixels[i])));
        }
        argument.endArray();
        return alpha;
    }

    int iconPixmapAlpha(const std::pair<QString, QString> &item)
    {
        return readPixmaps(itemProperty(item, QStringLiteral("IconPixmap")).value<QDBusArgument>());
    }

    QList<MenuItem> menu(const std::pair<QString, QString> &item)
    {
        QList<MenuItem> items;
        const QVariant layout = call(item.first, menuPath(item), QStringLiteral("com.canonical.dbusmenu"),
                                     QStringLiteral("GetLayout"), {0, -1, QStringList()}, 1);
        readLayout(layout.value<QDBusArgument>(), items, true);
        return items;
    }

    // The labels of the visible entries, with "(off)" after inert ones.
    static QStringList shown(const QList<MenuItem> &items)
    {
        QStringList labels;
        for (const MenuItem &item : items) {
            if (!item.visible)
                continue;
            labels.append(item.separator ? QStringLiteral("--")
                                         : item.label + (item.enabled ? QString() : QStringLiteral(" (off)")));
        }
        return labels;
    }

    static inline QProcess *watcher = nullptr;
    UpdaterLink updater;
    Timestamp now = Timestamp(900'000'000.0);
    int windowShown = 0;
};

TEST_F(TrayDBusTest, PublishesItsMenuAndFollowsARecordingWithoutFollowingTheLevels)
{
    const Meeting meeting = store->create(QStringLiteral("notes_v2 & budget"));
    ASSERT_TRUE(TrayHost::statusNotifierHostPresent(QDBusConnection::sessionBus()));
    auto item = tray();
    const auto address = registeredItem();
    ASSERT_FALSE(address.first.isEmpty()) << "no item registered with the watcher";

    const QStringList idle = {
        QStringLiteral("New Recording"),         QStringLiteral("--"),
        QStringLiteral("Open Kolvi"),            QStringLiteral("--"),
        QStringLiteral("Speech engine: Checking (off)"), QStringLiteral("Notes engine: Checking (off)"),
        QStringLiteral("--"),                    QStringLiteral("Settings\u2026"),
        QStringLiteral("Check for Updates\u2026 (off)"), QStringLiteral("Quit Kolvi"),
    };
    EXPECT_EQ(shown(menu(address)), idle);
    EXPECT_EQ(toolTip(address), QStringLiteral("Kolvi"));
    // No symbolic icon is installed here: the drawn mark travels as pixels.
    EXPECT_EQ(itemProperty(address, QStringLiteral("IconName")).toString(), QString());
    EXPECT_GT(iconPixmapAlpha(address), 200);

    SignalCounter icons, toolTips;
    QDBusConnection bus = reader();
    ASSERT_TRUE(bus.connect(address.first, address.second, QStringLiteral("org.kde.StatusNotifierItem"),
                            QStringLiteral("NewIcon"), &icons, SLOT(hit())));
    ASSERT_TRUE(bus.connect(address.first, address.second, QStringLiteral("org.kde.StatusNotifierItem"),
                            QStringLiteral("NewToolTip"), &toolTips, SLOT(hit())));

    // A simulated minute of recording: levels at 50 Hz, the clock ticking
    // once a second.
    fakeRecording(meeting.id, now);
    for (int second = 0; second < 60; ++second) {
        for (int level = 0; level < 50; ++level)
            store->levels().report(0.4f + 0.001f * float(level), 0.3f);
        QCoreApplication::processEvents();
        now = now.addingSeconds(1);
        item->clock().tick();
    }
    const QString minute = QStringLiteral("Kolvi \u00B7 1:00");
    EXPECT_TRUE(QTest::qWaitFor([&] { return toolTip(address) == minute; }, 20'000)) << qPrintable(toolTip(address));
    QStringList recording;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            recording = shown(menu(address));
            return recording.size() >= 2 && recording.at(1).contains(QStringLiteral("1:00"));
        },
        20'000));
    ASSERT_GE(recording.size(), 2);
    EXPECT_EQ(recording.at(0), QStringLiteral("Stop Recording"));
    EXPECT_EQ(recording.at(1), QStringLiteral("notes_v2 & budget \u00B7 1:00 (off)"));

    store->setRecording(false);
    store->setRecordingStartedAt(std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(menu(address)) == idle; }, 20'000)) << qPrintable(shown(menu(address)).join(u'|'));
    EXPECT_EQ(toolTip(address), QStringLiteral("Kolvi"));
    // The dot when the recording started and the mark when it ended; the
    // tooltip once per second of clock, never per level (what came late
    // is counted too).
    EXPECT_TRUE(QTest::qWaitFor([&] { return icons.count >= 1; }, 20'000));
    QTest::qWait(300);
    EXPECT_LE(icons.count, 2);
    EXPECT_LE(toolTips.count, 62);
}

TEST_F(TrayDBusTest, OpenShowsTheWindow)
{
    auto item = tray();
    const auto address = registeredItem();
    ASSERT_FALSE(address.first.isEmpty());
    const QList<MenuItem> items = menu(address);
    const auto open = std::find_if(items.cbegin(), items.cend(),
                                   [](const MenuItem &m) { return m.label == QStringLiteral("Open Kolvi"); });
    ASSERT_NE(open, items.cend());
    // Clicked as a desktop clicks it.
    call(address.first, menuPath(address), QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
         {open->id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u}, -1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return windowShown == 1; }, 10'000));
}

TEST_F(TrayDBusTest, AnInstalledSymbolicIconTravelsByName)
{
    // A hicolor theme holding the three symbolic icons, searched first.
    QTemporaryDir icons;
    const QString apps = icons.path() + QStringLiteral("/hicolor/symbolic/apps");
    ASSERT_TRUE(QDir().mkpath(apps));
    for (const char *name : {"kolvi-tray-symbolic", "kolvi-tray-recording-symbolic", "kolvi-tray-warning-symbolic"}) {
        const QString file = QString::fromLatin1(name) + QStringLiteral(".svg");
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(KOLVI_TRAY_ICONS) + QLatin1Char('/') + file, apps + QLatin1Char('/') + file));
    }
    QFile index(icons.path() + QStringLiteral("/hicolor/index.theme"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=Hicolor\nDirectories=symbolic/apps\n\n"
                "[symbolic/apps]\nSize=16\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    index.close();
    const QStringList searchPaths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths(QStringList{icons.path()} + searchPaths);

    const Meeting meeting = store->create(QStringLiteral("Standup"));
    auto item = tray();
    const auto address = registeredItem();
    ASSERT_FALSE(address.first.isEmpty());
    EXPECT_EQ(itemProperty(address, QStringLiteral("IconName")).toString(), QStringLiteral("kolvi-tray-symbolic"));
    fakeRecording(meeting.id, now);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return itemProperty(address, QStringLiteral("IconName")).toString()
                == QStringLiteral("kolvi-tray-recording-symbolic");
        },
        5000));
    item.reset();
    QIcon::setThemeSearchPaths(searchPaths);
}

} // namespace

#include "TrayDBusTest.moc"
