/*
 * Chooses a program that can show the sound settings and starts it. command() goes through the
 * candidates in order of preference, asking the Finder for each, and takes the first one
 * installed; open() passes that choice to the Starter. Finder and Starter are supplied from
 * outside, so the choice itself touches neither PATH nor processes.
 */
#include "SoundSettings.h"

#include <QProcess>
#include <QStandardPaths>

namespace kolvi {

namespace {

// Matches whole names, ignoring case: "ubuntu:GNOME" splits into two parts and the second matches
// "GNOME", while "GNOME-Classic" alone does not. An empty string has no parts and matches nothing.
bool onDesktop(const QString &desktop, std::initializer_list<const char16_t *> names)
{
    const QStringList parts = desktop.split(u':', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        for (const char16_t *name : names) {
            if (part.compare(QString::fromUtf16(name), Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

std::optional<ProgramCommand> gnome(const SoundSettings::Finder &find)
{
    const QString program = find(QStringLiteral("gnome-control-center"));
    if (program.isEmpty())
        return std::nullopt;
    // GNOME shows input and output on one page.
    return ProgramCommand{program, {QStringLiteral("sound")}};
}

// Takes no page, as gnome() does: input and output requests get the same command.
std::optional<ProgramCommand> plasma(const SoundSettings::Finder &find)
{
    const QString program = find(QStringLiteral("systemsettings"));
    if (program.isEmpty())
        return std::nullopt;
    return ProgramCommand{program, {QStringLiteral("kcm_pulseaudio")}};
}

std::optional<ProgramCommand> volumeControl(SoundSettingsPage page, const SoundSettings::Finder &find)
{
    const QString program = find(QStringLiteral("pavucontrol"));
    if (program.isEmpty())
        return std::nullopt;
    // Its tabs: 3 output devices, 4 input devices.
    return ProgramCommand{program,
                          {page == SoundSettingsPage::Input ? QStringLiteral("--tab=4") : QStringLiteral("--tab=3")}};
}

} // namespace

SoundSettings::SoundSettings(QString desktop, Finder find, Starter start)
    : m_desktop(std::move(desktop))
    , m_find(std::move(find))
    , m_start(std::move(start))
{
}

// When the variable is unset the desktop is empty, so command() begins with the volume control.
SoundSettings SoundSettings::desktop()
{
    return SoundSettings(
        qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
        [](const QString &name) { return QStandardPaths::findExecutable(name); },
        [](const ProgramCommand &command) { return QProcess::startDetached(command.program, command.arguments); });
}

std::optional<ProgramCommand> SoundSettings::command(SoundSettingsPage page, const QString &desktop,
                                                     const Finder &find)
{
    // The desktop's own settings first, then the volume control that works
    // on any desktop, then any desktop's settings that happen to be installed.
    if (onDesktop(desktop, {u"GNOME", u"Unity", u"Budgie", u"Cinnamon-GNOME"})) {
        if (auto own = gnome(find))
            return own;
    }
    if (onDesktop(desktop, {u"KDE"})) {
        if (auto own = plasma(find))
            return own;
    }
    if (auto any = volumeControl(page, find))
        return any;
    // Reached on KDE, for example, when neither systemsettings nor pavucontrol is found. If
    // plasma() finds nothing either, its empty result tells the caller that there is no program.
    if (auto any = gnome(find))
        return any;
    return plasma(find);
}

bool SoundSettings::open(SoundSettingsPage page) const
{
    const std::optional<ProgramCommand> chosen = command(page, m_desktop, m_find);
    // Without a command the Starter is not called and the result is false.
    return chosen && m_start(*chosen);
}

} // namespace kolvi
