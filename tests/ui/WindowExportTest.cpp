// The PNG export of a window: the sheet rules, the atomic write and the
// export scale of the launch arguments.

#include "ExportEnvironment.h"
#include "ShellFixture.h"
#include "WindowExport.h"
#include "files/FileFailure.h"

#include <QDir>
#include <QFile>
#include <QImage>

using namespace kolvi;
using kolvi::testing::ShellFixture;
using Kind = WindowExport::ExportError::Kind;

namespace {

// Every path in these tests lies in the fixture's temporary folder, so a listing of that folder
// shows exactly what an export wrote, replaced or left over.
class WindowExportTest : public ShellFixture {
protected:
    // Opens the history sheet over the main window and waits for it.
    QQuickWindow *openSheet()
    {
        // The sheet's window may come up some time after the request, so the loop runs the event
        // queue until the host reports it. It gives up after 50 rounds; 20 ms is the upper limit
        // of a round, which ends earlier once no events are left.
        host->openHistory(QUuid::createUuid());
        for (int i = 0; i < 50 && !host->attachedSheet(window()); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QQuickWindow *sheet = host->attachedSheet(window());
        // Null stands both for a sheet that did not attach and for one that was not laid out, so
        // callers assert on the result before they use it.
        return sheet && laidOut(sheet) ? sheet : nullptr;
    }

    // Builds the path and creates nothing, so a name may also point into a folder that does not
    // exist.
    QString path(const char *name) const { return temp.path() + u'/' + QString::fromLatin1(name); }

    // A missing or unreadable file reads as empty, so a comparison with expected bytes fails there
    // instead of needing a check of its own.
    static QByteArray contents(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The names in the folder, for spotting a file left behind.
    QStringList folder() const { return QDir(temp.path()).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

TEST(ExportError, TellsTheUserWhatToDo)
{
    EXPECT_EQ(WindowExport::ExportError(Kind::windowUnavailable).description(),
              QStringLiteral("Close any sheet and open the main meeting window before exporting."));
    EXPECT_EQ(WindowExport::ExportError(Kind::renderFailed).description(),
              QStringLiteral("The meeting window could not be rendered as a PNG."));
}

// write() takes the window to export and the sheet attached to it, and refuses when that sheet is
// not null. The sheet has no sheet of its own, so it exports like any other window.
TEST_F(WindowExportTest, AWindowWithASheetIsNotExportedButTheSheetIs)
{
    QQuickWindow *sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->transientParent(), window());
    EXPECT_EQ(sheet->modality(), Qt::WindowModal);
    // Asked about the sheet itself, the host answers null. The later export of the sheet passes
    // this same answer and goes through for that reason.
    EXPECT_EQ(host->attachedSheet(sheet), nullptr);

    const QString file = path("main.png");
    // Just the expected exception type is caught here. Any other one leaves the test body and is
    // reported by the test framework as a failure.
    try {
        WindowExport::write(window(), file, host->attachedSheet(window()));
        ADD_FAILURE() << "exported a window with a sheet";
    } catch (const WindowExport::ExportError &e) {
        EXPECT_EQ(e.kind(), Kind::windowUnavailable);
    }
    // The refusal has to come before the destination is touched, so not even an empty file may
    // exist.
    EXPECT_FALSE(QFile::exists(file));

    WindowExport::write(sheet, path("sheet.png"), host->attachedSheet(sheet));
    // An image that is missing or cannot be decoded loads as a null QImage of size 0 x 0, so
    // comparing the size also proves that a readable picture was written.
    EXPECT_EQ(QImage(path("sheet.png")).size(), QSize(900, 650));

    // Closing the sheet detaches it; the main window can be exported again.
    QQuickItem *done = find(sheet->contentItem(), QStringLiteral("cancelHistoryButton"));
    ASSERT_NE(done, nullptr);
    // Raising the button's signal runs its handlers without a mouse event. The sheet may detach
    // later, hence the second loop over the event queue.
    QMetaObject::invokeMethod(done, "clicked");
    for (int i = 0; i < 50 && host->attachedSheet(window()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(host->attachedSheet(window()), nullptr);
    // The same window and the same file as in the refused export: once the sheet is gone, nothing
    // of the refusal stays behind.
    WindowExport::write(window(), file, host->attachedSheet(window()));
    EXPECT_EQ(QImage(file).size(), QSize(1280, 820));
}

// The cases form two groups. With a kind, the window cannot be exported and an ExportError is
// expected; without one, the window is fine and the destination makes the write fail with a
// FileFailure.
TEST_F(WindowExportTest, AFailedExportLeavesAnExistingFileAsItWasAndNothingBehind)
{
    QQuickWindow empty; // no size, no content
    QQuickWindow *sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // The folder used as a destination has a folder inside it, so the last check of the loop can
    // tell whether a failed export removed or replaced it.
    QDir().mkpath(path("folder/inside"));

    struct Case {
        const char *what;
        QQuickWindow *window;
        QQuickWindow *sheet;
        QString destination;
        std::optional<Kind> kind; // none: the write itself fails
    };
    // The destination cases export the sheet with no sheet attached, which is known to work, so
    // that the destination is the one thing that can fail.
    const Case cases[] = {
        {"no window", nullptr, nullptr, path("old.png"), Kind::windowUnavailable},
        {"a window of no size", &empty, nullptr, path("old.png"), Kind::windowUnavailable},
        {"a sheet attached", window(), sheet, path("old.png"), Kind::windowUnavailable},
        {"a destination folder that does not exist", sheet, nullptr, path("missing/new.png"), std::nullopt},
        {"a destination that is a folder", sheet, nullptr, path("folder"), std::nullopt},
    };
    // The old file is written anew for each case, so damage done by one case cannot show up as a
    // failure of the next.
    for (const Case &c : cases) {
        QFile old(path("old.png"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("the earlier picture");
        old.close();
        // Taken after the old file is closed, so the listing must be identical after the failure.
        // It includes hidden names, which catches a temporary file that starts with a dot.
        const QStringList before = folder();

        try {
            WindowExport::write(c.window, c.destination, c.sheet);
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const WindowExport::ExportError &e) {
            // An empty optional equals no kind, so an ExportError in one of the destination cases
            // fails here as well.
            EXPECT_EQ(c.kind, e.kind()) << c.what;
        } catch (const FileFailure &e) {
            EXPECT_FALSE(c.kind.has_value()) << c.what;
            EXPECT_FALSE(e.message().isEmpty()) << c.what;
        }
        EXPECT_EQ(contents(path("old.png")), QByteArray("the earlier picture")) << c.what;
        EXPECT_EQ(folder(), before) << c.what;
        EXPECT_TRUE(QDir(path("folder/inside")).exists()) << c.what;
    }
}

TEST_F(WindowExportTest, ASuccessfulExportReplacesTheFileWhole)
{
    const QString file = path("picture.png");
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(3'000'000, 'x')); // longer than the picture
    old.close();
    WindowExport::write(window(), file, nullptr);
    const QImage picture(file);
    EXPECT_EQ(picture.size(), QSize(1280, 820));
    // The sidebar's band and the page, in the light appearance.
    EXPECT_EQ(picture.pixelColor(100, 400), QColor(0xFA, 0xFA, 0xFA));
    EXPECT_EQ(picture.pixelColor(1000, 700), QColor(0xFF, 0xFF, 0xFF));
    // The whole listing is compared, so a temporary file left beside the picture would fail the
    // test.
    EXPECT_EQ(folder(), QStringList{QStringLiteral("picture.png")});

    // No events are processed between the switch and the export, so the export has to bring the
    // window to its new colours itself before it takes the picture.
    appearance.setDark(true);
    WindowExport::write(window(), file, nullptr);
    const QImage dark(file);
    EXPECT_EQ(dark.pixelColor(100, 400), QColor(0x1D, 0x17, 0x12));
    EXPECT_EQ(dark.pixelColor(1000, 700), QColor(0x16, 0x11, 0x0D));
}

TEST(ExportEnvironment, TheScaleIsTwoForAFirstValueOfTwoOrMore)
{
    const QString exe = QStringLiteral("kolvi");
    const QString flag = QStringLiteral("--export-scale");
    struct Case {
        QStringList arguments;
        int scale;
    };
    // The result is 1 or 2 and nothing in between: "3" is capped at 2, and "1.99" is not rounded
    // up. Text that is no number, an empty value and a missing value fall back to 1 without an
    // error. With "1" followed by a second flag and "2", the first value decides and gives 1.
    const Case cases[] = {
        {{exe}, 1},
        {{exe, flag, QStringLiteral("2")}, 2},
        {{exe, flag, QStringLiteral("2.0")}, 2},
        {{exe, flag, QStringLiteral("3")}, 2},
        {{exe, flag, QStringLiteral("1.5")}, 1},
        {{exe, flag, QStringLiteral("1.99")}, 1},
        {{exe, flag, QStringLiteral("2x")}, 1},      // the whole text must be a number
        {{exe, flag, QStringLiteral("")}, 1},
        {{exe, flag}, 1},                            // a flag in last place is absent
        {{exe, flag, QStringLiteral("1"), flag, QStringLiteral("2")}, 1}, // the first occurrence counts
        {{exe, QStringLiteral("--export-Scale"), QStringLiteral("2")}, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(exportScale(c.arguments), c.scale) << c.arguments.join(u' ').toStdString();
}

TEST(ExportEnvironment, TheAppearanceIsForcedOnlyInTheExportMode)
{
    const QString exe = QStringLiteral("kolvi");
    const QString exportUi = QStringLiteral("--export-ui");
    const QString out = QStringLiteral("out.png");
    const QString flag = QStringLiteral("--appearance");
    struct Case {
        QStringList arguments;
        std::optional<bool> forcedDark; // none: the desktop's setting
    };
    // Forcing needs the export flag and a value after the appearance flag. Exactly "dark" gives
    // dark and any other text here gives light, even the name of another flag: in the
    // "--show-deleted" case that text is taken as the value of "--appearance".
    const Case cases[] = {
        {{exe}, std::nullopt},
        {{exe, flag, QStringLiteral("dark")}, std::nullopt}, // ignored without the export
        {{exe, exportUi, out}, std::nullopt},
        {{exe, exportUi, out, flag, QStringLiteral("dark")}, true},
        {{exe, exportUi, out, flag, QStringLiteral("Dark")}, false}, // exact, case-sensitive
        {{exe, exportUi, out, flag, QStringLiteral("light")}, false},
        {{exe, exportUi, out, flag, QStringLiteral("--show-deleted")}, false},
        {{exe, exportUi, out, flag, QStringLiteral("light"), flag, QStringLiteral("dark")}, false},
        {{exe, exportUi, out, flag}, std::nullopt}, // a flag in last place is absent
    };
    for (const Case &c : cases) {
        const std::unique_ptr<AppearanceSource> source = appearanceSource(c.arguments);
        // The type of the source carries the answer: a FixedAppearanceSource means forced, and the
        // cast gives null for a source of another type.
        const auto *fixed = dynamic_cast<const FixedAppearanceSource *>(source.get());
        EXPECT_EQ(fixed != nullptr, c.forcedDark.has_value()) << c.arguments.join(u' ').toStdString();
        // A failed EXPECT does not leave the loop, so both sides are checked again before they are
        // dereferenced.
        if (fixed && c.forcedDark) {
            EXPECT_EQ(fixed->dark(), *c.forcedDark) << c.arguments.join(u' ').toStdString();
        }
    }
}
