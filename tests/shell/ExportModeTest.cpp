// The window export as a user runs it: the built program on fixture
// libraries, judged by its output lines, exit status and picture.

#include "GoldenImages.h"
#include "SingleInstance.h"
#include "files/FileSystem.h"
#include "library/MeetingRepository.h"
#include "records/Meeting.h"

#include <QColor>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

using namespace kolvi;

namespace {

// The exit code stays -1 for a run that timed out, did not start or crashed, so it matches neither
// success (0) nor a reported failure (1).
struct Outcome {
    int exitCode = -1;
    QByteArray out, err;
};

// A library folder with a few meetings, and a place for pictures.
struct Fixture {
    QTemporaryDir temp;
    // Built from the folder above, which therefore has to be declared before it.
    QString root = temp.path() + QStringLiteral("/library");
    QList<Meeting> meetings;

    // Saves at once, so the program finds the meeting when it starts. The returned copy carries
    // the id by which a test later reads the record back.
    Meeting add(const QString &title, const QString &status)
    {
        Meeting meeting(title);
        meeting.status = status;
        MeetingRepository(root).save(meeting);
        meetings.append(meeting);
        return meeting;
    }

    QString path(const QString &name) const { return temp.path() + u'/' + name; }

    // Runs the program to its end on this library and collects what it left. The object itself
    // does not change, so one fixture can serve several runs that build on each other's files.
    Outcome run(QStringList flags) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp.path());
        // Without the address a bus client falls back to the runtime folder, which is now the
        // temporary one and has no bus. The run thus stays apart from the user's session.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(temp.path());
        // Prepended in reverse: the root first, then its flag, so {--export-ui, p} becomes
        // {--storage-root, root, --export-ui, p}.
        flags.prepend(root);
        flags.prepend(QStringLiteral("--storage-root"));
        process.start(QStringLiteral(KOLVI_BINARY), flags);
        Outcome run;
        // Also false when the program could not be started. After a kill the second wait lets the
        // process end before its QProcess is destroyed.
        if (!process.waitForFinished(60'000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        // QProcess gives no valid exit code after a crash, so a crash is turned into -1.
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }

    // Decodes the file as it is now, so a test sees what the program wrote and not the copy kept
    // in the meetings list.
    Meeting onDisk(const QUuid &id) const
    {
        return MeetingRepository::decode(
            FileSystem::readFile(MeetingRepository(root).directory(id) + QStringLiteral("/meeting.json")));
    }
};

// Where two pictures of one size differ by more than a shade, for a
// failure's message.
std::string whereTheyDiffer(const QImage &expected, const QImage &actual)
{
    const QImage a = expected.convertToFormat(QImage::Format_ARGB32);
    const QImage b = actual.convertToFormat(QImage::Format_ARGB32);
    if (a.size() != b.size())
        return "sizes differ";
    // Starts as a null rectangle, which a union ignores, so the first differing pixel sets the
    // box. If none differs it reads x 0..-1, y 0..-1.
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // The limit is per colour channel: 100 against 108 still counts as equal, 100 against
            // 109 does not. Alpha is left out.
            if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8
                || std::abs(qBlue(p) - qBlue(q)) > 8)
                box |= QRect(x, y, 1, 1);
        }
    }
    // The right and bottom edges of a QRect are inclusive: pixels differing at x 10 and x 20 give
    // "x 10..20".
    return QStringLiteral("differing pixels within x %1..%2, y %3..%4")
        .arg(box.left())
        .arg(box.right())
        .arg(box.top())
        .arg(box.bottom())
        .toStdString();
}

// The whole of standard output for a successful export, so any further line fails the comparison.
QByteArray exported(const QString &path)
{
    return "Exported app content: " + path.toUtf8() + '\n';
}

const QByteArray unavailable =
    "Window export failed: Close any sheet and open the main meeting window before exporting.\n";

} // namespace

TEST(ExportMode, WritesTheWindowAtItsSizeAndScale)
{
    Fixture f;
    f.add(QStringLiteral("Weekly sync"), QStringLiteral("Audio saved · live transcript"));
    struct Case {
        QStringList flags;
        QSize size;
    };
    // Only the scale "2" enlarges the picture, from 1280 by 820 to twice that each way. "1.5" and
    // "2x" fall back to the plain size, and the run still succeeds with nothing on the error
    // stream.
    const Case cases[] = {
        {{}, QSize(1280, 820)},
        {{QStringLiteral("--export-scale"), QStringLiteral("2")}, QSize(2560, 1640)},
        {{QStringLiteral("--export-scale"), QStringLiteral("1.5")}, QSize(1280, 820)},
        {{QStringLiteral("--export-scale"), QStringLiteral("2x")}, QSize(1280, 820)},
        // The calendar store shown as connected, with the sample calls.
        {{QStringLiteral("--preview-calendar")}, QSize(1280, 820)},
    };
    // Gives each run a file of its own, so a picture left by an earlier case cannot stand in for
    // one that was not written.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags.join(u' ').toStdString());
        const QString picture = f.path(QStringLiteral("shot%1.png").arg(++n));
        const Outcome run = f.run(QStringList{QStringLiteral("--export-ui"), picture} << c.flags);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, exported(picture));
        EXPECT_EQ(run.err, QByteArray());
        EXPECT_EQ(QImage(picture).size(), c.size);
    }
}

TEST(ExportMode, TheAppearanceFlagPaintsLightOrDark)
{
    Fixture f;
    // The sidebar's background, well away from any text.
    auto sidebar = [](const QString &picture) { return QImage(picture).pixelColor(120, 600).lightnessF(); };
    const QString e = QStringLiteral("--export-ui");
    const QString light = f.path(QStringLiteral("light.png")), dark = f.path(QStringLiteral("dark.png")),
                  capital = f.path(QStringLiteral("capital.png"));
    // Asserted, since the pixel reads below need pictures that exist.
    ASSERT_EQ(f.run({e, light, QStringLiteral("--appearance"), QStringLiteral("light")}).exitCode, 0);
    ASSERT_EQ(f.run({e, dark, QStringLiteral("--appearance"), QStringLiteral("dark")}).exitCode, 0);
    ASSERT_EQ(f.run({e, capital, QStringLiteral("--appearance"), QStringLiteral("Dark")}).exitCode, 0);
    EXPECT_GT(sidebar(light), 0.9);
    EXPECT_LT(sidebar(dark), 0.3);
    // Only the lower-case word paints dark: "Dark" shows the light window.
    // Compared as the golden pictures are, within a shade and a few pixels
    // (two runs may catch a passing moment differently).
    constexpr int shade = 8;
    // Shows first that the measure tells the two appearances apart; without that, the small share
    // asked for below would mean little. That share, 0.001, is about 1,050 of the 1280 × 820 =
    // 1,049,600 pixels.
    EXPECT_GT(kolvi::testing::differingShare(QImage(light), QImage(dark), shade), 0.5);
    EXPECT_LT(kolvi::testing::differingShare(QImage(light), QImage(capital), shade), 0.001)
        << whereTheyDiffer(QImage(light), QImage(capital));
}

TEST(ExportMode, RecoversALibraryLeftByACrashFirst)
{
    Fixture f;
    // A "Recording" status that no process stands behind is what a crash leaves on disk.
    const Meeting crashed = f.add(QStringLiteral("Cut short"), QStringLiteral("Recording · live transcript"));
    const QString picture = f.path(QStringLiteral("recovered.png"));
    const Outcome run = f.run({QStringLiteral("--export-ui"), picture, QStringLiteral("--select-meeting"),
                           crashed.id.toString(QUuid::WithoutBraces), QStringLiteral("--show-meeting")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, exported(picture));
    // Read back from the file, so the recovery must have been saved and not just shown in the
    // picture.
    EXPECT_EQ(f.onDisk(crashed.id).status, QStringLiteral("Interrupted · check saved audio and retry"));
}

// A change the export cannot save (the recovery of a meeting left by a
// crash) does not keep it from ending: nobody is asked, and the standard
// error names what was not saved.
TEST(ExportMode, NamesTheChangesItCouldNotSaveOnTheErrorStream)
{
    Fixture f;
    Meeting crashed(QStringLiteral("Cut short"));
    crashed.status = QStringLiteral("Recording \u00B7 live transcript");
    // The record is read from a folder of another name, and a file stands
    // where its own folder would be made: every save of it fails, as root
    // too.
    const QString folder = MeetingRepository(f.root).directory(crashed.id);
    // Makes the library folder as well, which has to exist before the blocking file can be written
    // into it.
    FileSystem::createDirectories(f.root + QStringLiteral("/Cut short (copy)"));
    FileSystem::writeAtomically(f.root + QStringLiteral("/Cut short (copy)/meeting.json"),
                                MeetingRepository::encode(crashed));
    FileSystem::writeAtomically(folder, "not a folder");
    const QString picture = f.path(QStringLiteral("unsaved.png"));
    const Outcome run = f.run({QStringLiteral("--export-ui"), picture});
    // The picture was made, so the status is still 0; the unsaved change shows only in the error
    // text.
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, exported(picture));
    // The reason comes from strerror, so the expected text follows the C library's wording instead
    // of a fixed copy.
    EXPECT_EQ(QString::fromUtf8(run.err),
              QStringLiteral("Some meeting changes have not been saved. Cut short: Could not create \u201C") + folder
                  + QStringLiteral("\u201D: ") + QString::fromLocal8Bit(std::strerror(ENOTDIR)) + QStringLiteral(".\n"));
    EXPECT_TRUE(QFile::exists(picture));
}

TEST(ExportMode, NeverTouchesALibraryAnotherProcessHolds)
{
    Fixture f;
    const Meeting recording = f.add(QStringLiteral("Live now"), QStringLiteral("Recording · live transcript"));
    // This test process holds the library, as a running Kolvi does.
    QLockFile held(SingleInstance::lockPath(f.root));
    // Does not wait. Without the lock in hand the program would be free to open the library, and
    // the test would check nothing.
    ASSERT_TRUE(held.tryLock(0));
    const QString picture = f.path(QStringLiteral("held.png"));
    const Outcome run = f.run({QStringLiteral("--export-ui"), picture});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_EQ(run.err, "Window export failed: Another Kolvi process is using the library in " + f.root.toUtf8()
                           + ". Quit it first, or choose another folder with --storage-root.\n");
    EXPECT_FALSE(QFile::exists(picture));
    // Recovery would have turned this status into "Interrupted", as it does for the crashed
    // meeting above, so an unchanged one shows that it did not run.
    EXPECT_EQ(f.onDisk(recording.id).status, QStringLiteral("Recording · live transcript"));
}

TEST(ExportMode, FailuresGoToTheErrorStreamWithStatusOne)
{
    Fixture f;
    const QString e = QStringLiteral("--export-ui");
    struct Case {
        QStringList flags;
        bool library; // the library holds a meeting
        // Empty where the exact wording is left open: then only the prefix and a single line are
        // required.
        QByteArray err;
        QString missing; // no file may appear here
    };
    const QString history = f.path(QStringLiteral("history.png"));
    const QString nowhere = f.path(QStringLiteral("missing-folder/out.png"));
    // The order matters, as both cases share one library: the history case needs it empty, and the
    // second case adds the meeting.
    const Case cases[] = {
        {{e, history, QStringLiteral("--show-history")}, false, unavailable, history},
        {{e, nowhere}, true, {}, nowhere},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags.join(u' ').toStdString());
        if (c.library && f.meetings.isEmpty())
            f.add(QStringLiteral("Weekly sync"), QStringLiteral("Audio saved · live transcript"));
        const Outcome run = f.run(c.flags);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, QByteArray());
        if (c.err.isEmpty()) {
            EXPECT_TRUE(run.err.startsWith("Window export failed: ")) << run.err.toStdString();
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        } else {
            EXPECT_EQ(run.err, c.err);
        }
        EXPECT_FALSE(QFile::exists(c.missing));
    }
}

TEST(ExportMode, TheFirstOfTwoPathsIsUsedAndAHistorySheetIsExported)
{
    Fixture f;
    f.add(QStringLiteral("Weekly sync"), QStringLiteral("Audio saved · live transcript"));
    const QString first = f.path(QStringLiteral("first.png")), second = f.path(QStringLiteral("second.png"));
    const Outcome run = f.run({QStringLiteral("--export-ui"), first, QStringLiteral("--export-ui"), second,
                           QStringLiteral("--show-history")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The output names the first path alone, and the checks below confirm that no second picture
    // was written.
    EXPECT_EQ(run.out, exported(first));
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(second));
    // The sheet, not the whole window.
    EXPECT_LT(QImage(first).width(), 1280);
}
