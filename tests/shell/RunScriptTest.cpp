// scripts/run on a virtual X server: the window appears, with the class the
// desktop entry names and the application's icon, and the speech engine the
// application starts answers.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono;

// Whether the speech engine answers its health check with 200.
bool speechEngineReady()
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), 17863);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write("GET /health HTTP/1.1\r\nHost: 127.0.0.1:17863\r\nConnection: close\r\n\r\n");
    if (!socket.waitForReadyRead(2000))
        return false;
    return socket.readLine().startsWith("HTTP/1.1 200");
}

bool poll(const std::function<bool()> &condition, seconds limit)
{
    const auto deadline = steady_clock::now() + limit;
    while (steady_clock::now() < deadline) {
        if (condition())
            return true;
        QThread::msleep(500);
    }
    return false;
}

QString run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.waitForFinished(20'000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

TEST(RunScript, StartsTheApplicationWhoseWindowAppearsAndWhoseSpeechEngineGetsReady)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
        GTEST_SKIP() << "Xvfb and xwininfo are needed";
    ASSERT_FALSE(speechEngineReady()) << "a speech engine already answers on port 17863";
    QTemporaryDir temp;

    // A display number nobody uses.
    int display = 77;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)))
        ++display;
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("1400x900x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp")});
    ASSERT_TRUE(xvfb.waitForStarted());
    ASSERT_TRUE(poll([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); }, seconds(20)));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp.path());
    // Settings of its own, so that it starts as on a fresh machine.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.path() + QStringLiteral("/config"));
    environment.remove(QStringLiteral("VELLORA_NO_ENGINES"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    QProcess app;
    app.setProcessEnvironment(environment);
    app.setWorkingDirectory(QStringLiteral(KOLVI_SOURCE_DIR));
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(KOLVI_SOURCE_DIR "/scripts/run"),
              {QStringLiteral("--storage-root"), temp.path() + QStringLiteral("/library")});
    ASSERT_TRUE(app.waitForStarted());

    // The Release build may take a while on a fresh machine.
    const bool shown = poll(
        [&] {
            return run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}, environment)
                .contains(QStringLiteral("\"Kolvi\""));
        },
        seconds(1500));
    EXPECT_TRUE(shown);

    // The desktop ties the window to the desktop entry by its class, and
    // shows the icon the window carries.
    QFile entry(QStringLiteral(KOLVI_SOURCE_DIR "/desktop/org.kolvi.Kolvi.desktop"));
    EXPECT_TRUE(entry.open(QIODevice::ReadOnly));
    const QRegularExpressionMatch startupClass =
        QRegularExpression(QStringLiteral("^StartupWMClass=(.*)$"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(entry.readAll()));
    EXPECT_TRUE(startupClass.hasMatch());
    const QRegularExpressionMatch window =
        QRegularExpression(QStringLiteral(R"re((0x[0-9a-f]+) "Kolvi": \("[^"]*" "([^"]*)"\))re"))
            .match(run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}, environment));
    EXPECT_TRUE(window.hasMatch());
    EXPECT_EQ(window.captured(2), startupClass.captured(1));
    const QString icon =
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), window.captured(1), QStringLiteral("_NET_WM_ICON")},
            environment);
    EXPECT_TRUE(icon.startsWith(QStringLiteral("_NET_WM_ICON(CARDINAL) = "))) << icon.left(200).toStdString();

    EXPECT_TRUE(poll(speechEngineReady, seconds(300)));

    const QString picture = QStringLiteral(KOLVI_SCREENSHOT);
    QDir().mkpath(QFileInfo(picture).path());
    // The X server may be slow to hand out the picture on a busy machine.
    EXPECT_TRUE(poll(
        [&] {
            QProcess shot;
            shot.setProcessEnvironment(environment);
            shot.start(QStringLiteral(KOLVI_SCREENSHOT_TOOL), {picture});
            return shot.waitForFinished(30'000) && shot.exitStatus() == QProcess::NormalExit && shot.exitCode() == 0;
        },
        seconds(120)));
    const QImage screen(picture);
    EXPECT_EQ(screen.size(), QSize(1400, 900));
    // With no window manager the window sits at the top-left corner. With no
    // saved settings it opens on the first run's welcome page: the
    // dark brand panel on the left, the light page beside it; the bare
    // screen (black) lies beyond the window.
    EXPECT_LT(screen.pixelColor(120, 600).lightnessF(), 0.3);
    EXPECT_GT(screen.pixelColor(1100, 700).lightnessF(), 0.9);
    EXPECT_LT(screen.pixelColor(1350, 870).lightnessF(), 0.1);

    // A quit signal ends it, and its engine with it.
    app.terminate();
    EXPECT_TRUE(app.waitForFinished(60'000));
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(poll([] { return !speechEngineReady(); }, seconds(30)));
    xvfb.terminate();
    xvfb.waitForFinished();
}
