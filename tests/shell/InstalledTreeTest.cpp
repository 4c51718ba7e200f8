// Kolvi as the desktop and a user get it: the desktop entry and the AppStream
// metadata pass the desktop's own validators and name the program, its icon
// and its window; the manual page, the copyright file and the changelog
// follow the program and the metadata; the tree `cmake --install` lays out
// runs from wherever it is moved.

#include "AppInfo.h"
#include "ProgramRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace kolvi;
using kolvi::testing::ProgramRun;
using kolvi::testing::runProgram;

namespace {

const QString appId = QStringLiteral(KOLVI_APP_ID);
const QString desktopFolder = QStringLiteral(KOLVI_SOURCE_DIR "/desktop");


// The keys of the [Desktop Entry] group.
std::map<QString, QString> desktopEntry(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    std::map<QString, QString> keys;
    bool inGroup = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(u'['))
            inGroup = line == u"[Desktop Entry]";
        else if (const qsizetype equals = line.indexOf(u'='); inGroup && equals > 0)
            keys[line.left(equals)] = line.mid(equals + 1);
    }
    return keys;
}

struct Metadata {
    QString id, launchable, binary, newestRelease, projectLicense;
};

Metadata metadata(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    Metadata found;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        if (name == u"id" && found.id.isEmpty())
            found.id = xml.readElementText();
        else if (name == u"launchable") {
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            found.launchable = type + u':' + xml.readElementText();
        }
        else if (name == u"binary")
            found.binary = xml.readElementText();
        else if (name == u"release" && found.newestRelease.isEmpty())
            found.newestRelease = xml.attributes().value(QLatin1String("version")).toString();
        else if (name == u"project_license")
            found.projectLicense = xml.readElementText();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return found;
}

bool toolMissing(const QString &tool)
{
    return QStandardPaths::findExecutable(tool).isEmpty();
}

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// The flags a manual page describes, as "--flag <value>" (the tags of its
// .TP paragraphs, without the fonts and with hyphens for the escaped minus).
QStringList manualFlags(const QString &roff)
{
    QStringList flags;
    const QStringList lines = roff.split(u'\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != u".TP")
            continue;
        QString tag = lines[i + 1];
        tag.remove(QRegularExpression(QStringLiteral(R"(\\f[BIRP])")));
        flags += tag.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    }
    return flags;
}

// The flags a usage text lists, as "--flag <value>".
QStringList usageFlags(const QString &usage)
{
    QStringList flags;
    static const QRegularExpression flag(QStringLiteral(R"(^  (--[a-z-]+(?: <[^>]+>)?)  )"),
                                         QRegularExpression::MultilineOption);
    for (auto match = flag.globalMatch(usage); match.hasNext();)
        flags += match.next().captured(1);
    return flags;
}

// The run paths an ELF file names (RUNPATH or RPATH), as readelf shows them.
QStringList runPaths(const QString &file)
{
    const ProgramRun dynamic = runProgram(QStringLiteral("readelf"), {QStringLiteral("-d"), file});
    QStringList paths;
    static const QRegularExpression entry(QStringLiteral(R"(\((?:RUNPATH|RPATH)\).*\[(.*)\])"));
    for (const QString &line : dynamic.out.split(u'\n'))
        if (const QRegularExpressionMatch match = entry.match(line); match.hasMatch())
            paths += match.captured(1).split(u':');
    return paths;
}

// Where two pictures of one size differ, as "x,y widthxheight".
std::string differingArea(const QImage &one, const QImage &other)
{
    if (one.size() != other.size())
        return "pictures of different sizes";
    const QImage a = one.convertToFormat(QImage::Format_ARGB32);
    const QImage b = other.convertToFormat(QImage::Format_ARGB32);
    QRect area;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                area |= QRect(x, y, 1, 1);
    return QStringLiteral("%1,%2 %3x%4").arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height()).toStdString();
}

} // namespace

TEST(DesktopEntry, ValidatesAndNamesTheProgramItsIconAndItsWindow)
{
    const QString path = desktopFolder + u'/' + appId + QStringLiteral(".desktop");
    if (toolMissing(QStringLiteral("desktop-file-validate")))
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is needed";
    // Warnings and hints count too: the validator says nothing of a sound entry.
    const ProgramRun validation = runProgram(QStringLiteral("desktop-file-validate"), {path});
    EXPECT_EQ(validation.exitCode, 0);
    EXPECT_EQ(validation.out + validation.err, QString());

    std::map<QString, QString> keys = desktopEntry(path);
    EXPECT_EQ(keys[QStringLiteral("Exec")], QStringLiteral("kolvi"));
    EXPECT_EQ(keys[QStringLiteral("Icon")], appId);
    EXPECT_TRUE(QFile::exists(desktopFolder + QStringLiteral("/icons/") + appId + QStringLiteral(".svg")));
    EXPECT_TRUE(QFile::exists(desktopFolder + QStringLiteral("/icons/") + appId + QStringLiteral("-symbolic.svg")));
    // On X11 the window's class is the application's name (Qt takes it from
    // there); on Wayland its app id is the entry's name.
    EXPECT_EQ(keys[QStringLiteral("StartupWMClass")], AppInfo::name());
    EXPECT_EQ(keys[QStringLiteral("StartupNotify")], QStringLiteral("true"));
    EXPECT_EQ(keys[QStringLiteral("X-GNOME-SingleWindow")], QStringLiteral("true"));
}

TEST(AppStreamMetadata, ValidatesAndLaunchesTheEntryOfThisVersion)
{
    const QString path = desktopFolder + u'/' + appId + QStringLiteral(".metainfo.xml");
    if (toolMissing(QStringLiteral("appstreamcli")))
        GTEST_SKIP() << "appstreamcli (appstream) is needed";
    const ProgramRun validation = runProgram(QStringLiteral("appstreamcli"),
                               {QStringLiteral("validate"), QStringLiteral("--pedantic"), QStringLiteral("--no-net"),
                                QStringLiteral("--no-color"), path});
    EXPECT_EQ(validation.exitCode, 0) << validation.out.toStdString();
    // Every remark, down to the pedantic ones, but one: the application id
    // (also its D-Bus name) has a capital letter.
    static const QRegularExpression remark(QStringLiteral(R"(^[EWIP]: \S+:\S*: (\S+))"),
                                           QRegularExpression::MultilineOption);
    QStringList remarks;
    for (auto match = remark.globalMatch(validation.out); match.hasNext();)
        remarks += match.next().captured(1);
    EXPECT_EQ(remarks, QStringList{QStringLiteral("cid-contains-uppercase-letter")}) << validation.out.toStdString();

    const Metadata found = metadata(path);
    EXPECT_EQ(found.id, appId);
    EXPECT_EQ(found.launchable, QStringLiteral("desktop-id:") + appId + QStringLiteral(".desktop"));
    EXPECT_EQ(found.binary, QStringLiteral("kolvi"));
    EXPECT_EQ(found.newestRelease, QStringLiteral(KOLVI_VERSION));
}

// The manual page is written from the program's own help, the copyright file
// names the license the metadata names, and the changelog's newest entry is
// this version.
TEST(PackageDocuments, FollowTheProgramAndTheMetadata)
{
    const ProgramRun help = runProgram(QStringLiteral(KOLVI_BINARY), {QStringLiteral("--help")});
    ASSERT_EQ(help.exitCode, 0);
    const ProgramRun manual = runProgram(
        QStringLiteral("gzip"), {QStringLiteral("-dc"), QStringLiteral(KOLVI_BUILD_DIR "/share/man/man1/kolvi.1.gz")});
    ASSERT_EQ(manual.exitCode, 0) << manual.err.toStdString();
    EXPECT_FALSE(usageFlags(help.out).isEmpty());
    EXPECT_EQ(manualFlags(manual.out), usageFlags(help.out)) << manual.out.toStdString();
    EXPECT_TRUE(manual.out.startsWith(QStringLiteral(".TH KOLVI 1 "))) << manual.out.toStdString();
    EXPECT_TRUE(manual.out.contains(QStringLiteral("\"Kolvi " KOLVI_VERSION "\"")));

    const QString copyright = readText(QStringLiteral(KOLVI_BUILD_DIR "/packaging/copyright"));
    static const QRegularExpression everyFile(QStringLiteral(R"(^Files: \*\nCopyright: [^\n]+\nLicense: (\S+)\n)"),
                                              QRegularExpression::MultilineOption);
    const QRegularExpressionMatch license = everyFile.match(copyright);
    ASSERT_TRUE(license.hasMatch()) << copyright.toStdString();
    const Metadata found = metadata(desktopFolder + u'/' + appId + QStringLiteral(".metainfo.xml"));
    EXPECT_EQ(license.captured(1), found.projectLicense);

    const QString changelog = readText(QStringLiteral(KOLVI_BUILD_DIR "/packaging/changelog"));
    EXPECT_TRUE(changelog.startsWith(QStringLiteral("kolvi (" KOLVI_VERSION ") "))) << changelog.toStdString();
}

TEST(InstalledTree, RunsFromAnotherPrefixAfterAMove)
{
    if (toolMissing(QStringLiteral("readelf")))
        GTEST_SKIP() << "readelf (binutils) is needed";
    QTemporaryDir temp;
    const QString installed = temp.path() + QStringLiteral("/installed");
    const QStringList installing = {QStringLiteral("--install"), QStringLiteral(KOLVI_BUILD_DIR),
                                    QStringLiteral("--prefix"), installed};
    const ProgramRun install =
        runProgram(QStringLiteral(KOLVI_CMAKE), installing, QProcessEnvironment::systemEnvironment(), 600'000);
    ASSERT_EQ(install.exitCode, 0) << install.err.toStdString();
    // Moved as a whole: nothing may still point at the first prefix.
    const QString prefix = temp.path() + QStringLiteral("/moved/prefix");
    ASSERT_TRUE(QDir().mkpath(temp.path() + QStringLiteral("/moved")));
    ASSERT_TRUE(QDir().rename(installed, prefix));

    const QString engine = prefix + QStringLiteral("/libexec/kolvi/engine/" KOLVI_ENGINE_ARCH "/bin/parvox");
    for (const QString &file : {
             prefix + QStringLiteral("/bin/kolvi"),
             engine,
             prefix + QStringLiteral("/share/kolvi/config/speech.yaml"),
             prefix + QStringLiteral("/share/man/man1/kolvi.1.gz"),
             prefix + QStringLiteral("/share/doc/kolvi/copyright"),
             prefix + QStringLiteral("/share/doc/kolvi/changelog.gz"),
             prefix + QStringLiteral("/share/applications/") + appId + QStringLiteral(".desktop"),
             prefix + QStringLiteral("/share/metainfo/") + appId + QStringLiteral(".metainfo.xml"),
             prefix + QStringLiteral("/share/icons/hicolor/scalable/apps/") + appId + QStringLiteral(".svg"),
             prefix + QStringLiteral("/share/icons/hicolor/symbolic/apps/") + appId + QStringLiteral("-symbolic.svg"),
             prefix + QStringLiteral("/share/icons/hicolor/symbolic/apps/kolvi-tray-symbolic.svg"),
         })
        EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();

    // The programs and Kolvi's own libraries (of a build with shared ones,
    // in lib/) find one another relative to their own places.
    QStringList elves = {prefix + QStringLiteral("/bin/kolvi"), engine};
    for (QDirIterator libraries(prefix + QStringLiteral("/lib"), {QStringLiteral("*.so")}, QDir::Files);
         libraries.hasNext();)
        elves += libraries.next();
    for (const QString &elf : elves)
        for (const QString &path : runPaths(elf))
            EXPECT_TRUE(path.startsWith(QStringLiteral("$ORIGIN"))) << elf.toStdString() << ": " << path.toStdString();

    // FFmpeg's libraries (and the eighty codec libraries they bring) are
    // loaded when audio is first decoded, not with every start.
    const ProgramRun dynamic = runProgram(QStringLiteral("readelf"), {QStringLiteral("-d"), prefix + QStringLiteral("/bin/kolvi")});
    for (const char *library : {"libavformat", "libavcodec", "libswresample", "libavutil"})
        EXPECT_FALSE(dynamic.out.contains(QLatin1String(library))) << library;

    // The moved program renders its window as the built one does.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp.path());
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    auto exportWindow = [&](const QString &program, const QString &name) {
        const QString picture = temp.path() + u'/' + name + QStringLiteral(".png");
        const QString library = temp.path() + u'/' + name + QStringLiteral("-library");
        const ProgramRun exported = runProgram(
            program, {QStringLiteral("--storage-root"), library, QStringLiteral("--export-ui"), picture}, environment);
        EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
        EXPECT_EQ(exported.out, QStringLiteral("Exported app content: ") + picture + u'\n');
        return QImage(picture);
    };
    const QImage fromInstalled = exportWindow(prefix + QStringLiteral("/bin/kolvi"), QStringLiteral("moved"));
    EXPECT_EQ(fromInstalled.size(), QSize(1280, 820));
    const QImage fromBuilt = exportWindow(QStringLiteral(KOLVI_BINARY), QStringLiteral("built"));
    EXPECT_TRUE(fromInstalled == fromBuilt) << "the pictures differ within " << differingArea(fromInstalled, fromBuilt);

    // The speech engine runs from there too and installs its models.
    environment.insert(QStringLiteral("PARVOX_MODEL_DIR"), temp.path() + QStringLiteral("/models"));
    const ProgramRun pull = runProgram(
        engine, {QStringLiteral("pull"), QStringLiteral("nemotron-3-diarization"), QStringLiteral("--quiet")},
        environment);
    EXPECT_EQ(pull.exitCode, 0) << pull.err.toStdString();
    EXPECT_TRUE(
        QFile::exists(temp.path() + QStringLiteral("/models/nvidia/Nemotron-3-Diarization/none/none.verified")));
}
