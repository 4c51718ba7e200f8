// scripts/package: the Debian package of the Release build that scripts/run
// makes (build/run), what it holds and depends on, what Debian's checker
// says of it, whether apt can install it, and its program, unpacked
// anywhere, answering and rendering its window.

#include "ProgramRun.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using kolvi::testing::ProgramRun;
using kolvi::testing::runProgram;

namespace {

QString field(const QString &package, const QString &name)
{
    return runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), package, name}).out.trimmed();
}

// The lines of a tool's output that begin with one of the given prefixes.
QStringList linesStartingWith(const QString &output, const QStringList &prefixes)
{
    QStringList found;
    for (const QString &line : output.split(u'\n'))
        if (std::any_of(prefixes.cbegin(), prefixes.cend(), [&](const QString &p) { return line.startsWith(p); }))
            found += line;
    return found;
}

} // namespace

TEST(PackageScript, BuildsADebianPackageOfTheProgramItsEngineAndItsMenuEntry)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty())
        GTEST_SKIP() << "dpkg-deb is needed";
    // The Release build may take a while on a fresh machine.
    const ProgramRun script = runProgram(QStringLiteral(KOLVI_SOURCE_DIR "/scripts/package"), {},
                                         QProcessEnvironment::systemEnvironment(), 1'800'000);
    ASSERT_EQ(script.exitCode, 0) << script.err.toStdString();
    const QString package = script.out.trimmed();
    ASSERT_TRUE(QFileInfo(package).isFile()) << package.toStdString();
    // A native package: the project is its own packager.
    EXPECT_EQ(QFileInfo(package).fileName(),
              QStringLiteral("kolvi_" KOLVI_VERSION "_") + field(package, QStringLiteral("Architecture"))
                  + QStringLiteral(".deb"));

    EXPECT_EQ(field(package, QStringLiteral("Package")), QStringLiteral("kolvi"));
    static const QRegularExpression contact(QStringLiteral(R"(^[^<>]+ <[^@<> ]+@[^@<> ]+\.[a-z]+>$)"));
    EXPECT_TRUE(contact.match(field(package, QStringLiteral("Maintainer"))).hasMatch())
        << field(package, QStringLiteral("Maintainer")).toStdString();
    // The libraries the programs link, from dpkg-shlibdeps, and what is
    // loaded without being linked.
    const QStringList depends = field(package, QStringLiteral("Depends")).split(QStringLiteral(", "));
    for (const char *needed : {"pocketsphinx-en-us", "libpocketsphinx3", "libqt6quick6", "libqt6svg6",
                               "qml6-module-qtquick-controls", "qml6-module-qtquick-dialogs", "fonts-dejavu-core",
                               "libavformat59", "libavcodec59", "libswresample4", "libavutil57"}) {
        const QString name = QString::fromLatin1(needed);
        EXPECT_TRUE(std::any_of(depends.cbegin(), depends.cend(),
                                [&](const QString &entry) { return entry.section(u' ', 0, 0) == name; }))
            << needed << " in " << depends.join(u',').toStdString();
    }

    // The calendar service's libraries are loaded when the calendars are
    // first read, not linked: recommended with the service, not required.
    const QStringList recommends = field(package, QStringLiteral("Recommends")).split(QStringLiteral(", "));
    for (const char *library : {"libecal-2.0-2", "libedataserver-1.2-27", "libical3"}) {
        const QString name = QString::fromLatin1(library);
        const auto named = [&](const QString &entry) { return entry.section(u' ', 0, 0) == name; };
        EXPECT_TRUE(std::any_of(recommends.cbegin(), recommends.cend(), named))
            << library << " in " << recommends.join(u',').toStdString();
        EXPECT_FALSE(std::any_of(depends.cbegin(), depends.cend(), named)) << library;
    }

    const QString contents = runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), package}).out;
    for (const char *file :
         {"./usr/bin/kolvi", "./usr/libexec/kolvi/engine/" KOLVI_ENGINE_ARCH "/bin/parvox",
          "./usr/share/kolvi/config/speech.yaml", "./usr/share/applications/org.kolvi.Kolvi.desktop",
          "./usr/share/icons/hicolor/scalable/apps/org.kolvi.Kolvi.svg",
          "./usr/share/icons/hicolor/symbolic/apps/org.kolvi.Kolvi-symbolic.svg",
          "./usr/share/metainfo/org.kolvi.Kolvi.metainfo.xml", "./usr/share/man/man1/kolvi.1.gz",
          "./usr/share/doc/kolvi/copyright", "./usr/share/doc/kolvi/changelog.gz"})
        EXPECT_TRUE(contents.contains(QString::fromLatin1(file) + u'\n')) << file;
    // One program with Kolvi's own code inside: no libraries of its own.
    static const QRegularExpression library(QStringLiteral(R"(\.so(\.[0-9]+)*$)"), QRegularExpression::MultilineOption);
    EXPECT_FALSE(library.match(contents).hasMatch()) << contents.toStdString();

    // Debian's checker finds no error and no warning (what it only notes
    // may stay).
    if (QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty()) {
        ADD_FAILURE() << "lintian is needed (scripts/setup installs it)";
    } else {
        const ProgramRun lintian = runProgram(
            QStringLiteral("lintian"),
            {QStringLiteral("--display-info"), QStringLiteral("--fail-on"), QStringLiteral("error,warning"), package},
            QProcessEnvironment::systemEnvironment(), 600'000);
        EXPECT_EQ(lintian.exitCode, 0) << lintian.out.toStdString() << lintian.err.toStdString();
        EXPECT_EQ(linesStartingWith(lintian.out, {QStringLiteral("E: "), QStringLiteral("W: ")}), QStringList())
            << lintian.out.toStdString();
    }

    // apt finds everything the package needs (a simulation: nothing is
    // installed or changed).
    const ProgramRun apt = runProgram(QStringLiteral("apt-get"),
                                      {QStringLiteral("install"), QStringLiteral("--simulate"),
                                       QStringLiteral("--yes"), QFileInfo(package).absoluteFilePath()},
                                      QProcessEnvironment::systemEnvironment(), 300'000);
    EXPECT_EQ(apt.exitCode, 0) << apt.out.toStdString() << apt.err.toStdString();
    EXPECT_EQ(linesStartingWith(apt.out, {QStringLiteral("Inst kolvi ")}).size(), 1) << apt.out.toStdString();

    // Unpacked into any folder, the packaged program renders its window.
    QTemporaryDir temp;
    const QString root = temp.path() + QStringLiteral("/root");
    ASSERT_EQ(runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("--extract"), package, root}).exitCode, 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    const ProgramRun version = runProgram(root + QStringLiteral("/usr/bin/kolvi"), {QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("Kolvi " KOLVI_VERSION "\n"));
    const QString picture = temp.path() + QStringLiteral("/window.png");
    const ProgramRun exported = runProgram(root + QStringLiteral("/usr/bin/kolvi"),
                                           {QStringLiteral("--storage-root"), temp.path() + QStringLiteral("/library"),
                                            QStringLiteral("--export-ui"), picture},
                                           environment);
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_EQ(QImage(picture).size(), QSize(1280, 820));
}
