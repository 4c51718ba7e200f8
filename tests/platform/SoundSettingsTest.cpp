// Which sound settings program opens on which desktop, and that it is
// started as a program with arguments, never through a shell.

#include "SoundSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>

using namespace kolvi;

namespace {

// One desktop and set of installed programs, with the command that should come out; nullopt
// expects that no program fits. The name becomes part of the test's name, where GoogleTest allows
// only letters, digits and underscores.
struct CommandCase {
    const char *name;
    const char *desktop;
    QStringList installed;
    SoundSettingsPage page;
    std::optional<ProgramCommand> expected;
};

// Uses the same /usr/bin/ prefix as the finder in the test below, so an expected command equals a
// chosen one exactly.
ProgramCommand run(const char *program, const char *argument)
{
    return {QStringLiteral("/usr/bin/") + QString::fromUtf8(program), {QString::fromUtf8(argument)}};
}

const QStringList all{QStringLiteral("gnome-control-center"), QStringLiteral("systemsettings"),
                      QStringLiteral("pavucontrol")};

class SoundSettingsCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SoundSettingsCommand, ChoosesTheDesktopsOwnSettingsThenTheVolumeControl)
{
    const CommandCase &c = GetParam();
    // Stands in for the search for programs, so the result does not depend on what this machine
    // has installed. An empty string means not found.
    const SoundSettings::Finder find = [&](const QString &name) {
        return c.installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
    };
    EXPECT_EQ(SoundSettings::command(c.page, QString::fromUtf8(c.desktop), find), c.expected);
}

// The desktop may be a colon-separated list (ubuntu:GNOME) and in any case (kde). In these cases
// the page changes only pavucontrol's argument: --tab=4 for input, --tab=3 for output. With no
// desktop named, an installed gnome-control-center is still used.
INSTANTIATE_TEST_SUITE_P(
    Desktops, SoundSettingsCommand,
    ::testing::Values(
        CommandCase{"Gnome", "ubuntu:GNOME", all, SoundSettingsPage::Input, run("gnome-control-center", "sound")},
        CommandCase{"Plasma", "KDE", all, SoundSettingsPage::Output, run("systemsettings", "kcm_pulseaudio")},
        CommandCase{"XfceInput", "XFCE", all, SoundSettingsPage::Input, run("pavucontrol", "--tab=4")},
        CommandCase{"XfceOutput", "XFCE", all, SoundSettingsPage::Output, run("pavucontrol", "--tab=3")},
        CommandCase{"GnomeWithoutItsSettings", "GNOME", {QStringLiteral("pavucontrol")}, SoundSettingsPage::Input,
                    run("pavucontrol", "--tab=4")},
        CommandCase{"NoDesktopGnomeInstalled", "", {QStringLiteral("gnome-control-center")},
                    SoundSettingsPage::Output, run("gnome-control-center", "sound")},
        CommandCase{"CaseOfTheDesktopName", "kde", all, SoundSettingsPage::Input,
                    run("systemsettings", "kcm_pulseaudio")},
        CommandCase{"NothingInstalled", "GNOME", {}, SoundSettingsPage::Input, std::nullopt}),
    [](const ::testing::TestParamInfo<CommandCase> &entry) { return std::string(entry.param.name); });

TEST(SoundSettings, OpeningWithNoProgramStartsNothing)
{
    int starts = 0;
    // The starter would report success if it were called, so a false from open() can only come
    // from finding no program.
    const SoundSettings settings(
        QStringLiteral("GNOME"), [](const QString &) { return QString(); },
        [&](const ProgramCommand &) { return ++starts, true; });
    EXPECT_FALSE(settings.open(SoundSettingsPage::Input));
    EXPECT_EQ(starts, 0);
}

TEST(SoundSettings, StartsTheProgramWithItsArgumentsAsTheyAre)
{
    // A settings program on PATH that writes down the arguments it got; a
    // shell would have run the command substitution in the folder's name.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/sound $(touch injected)-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("pavucontrol"));
    const QString written = folder.filePath(QStringLiteral("arguments"));
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // Writes its own path and arguments one per line to a .part file and then renames it, so
        // the waiting loop below never sees a half-written file.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/arguments.part\"\n"
                     "mv \"$(dirname \"$0\")/arguments.part\" \"$(dirname \"$0\")/arguments\"\n");
        // Flushes the script and gives up the write handle; Linux refuses to execute a file that
        // is still open for writing.
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray savedPath = qgetenv("PATH");
    const QByteArray savedDesktop = qgetenv("XDG_CURRENT_DESKTOP");
    // The folder comes first so that its pavucontrol is found before an installed one; the old
    // PATH stays behind it because the script needs dirname and mv.
    qputenv("PATH", folder.path().toUtf8() + ':' + savedPath);
    qputenv("XDG_CURRENT_DESKTOP", "XFCE");
    const bool opened = SoundSettings::desktop().open(SoundSettingsPage::Output);
    // Restored before the assertion, which would leave the test at once and let the changed
    // environment reach later tests.
    qputenv("PATH", savedPath);
    qputenv("XDG_CURRENT_DESKTOP", savedDesktop);
    ASSERT_TRUE(opened);

    // The script runs as a process of its own, so its file may appear after open() has returned.
    // If it never does, opening it below fails the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!QFile::exists(written) && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(20);
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The first line is the script's path with $(touch injected) still spelled out, the second the
    // argument for the output page.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), program + QStringLiteral("\n--tab=3\n"));
    // A shell running the substitution would have created this file in the current folder.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("injected"))));
}

} // namespace
