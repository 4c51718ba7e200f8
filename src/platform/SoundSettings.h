#pragma once

#include "AudioAccess.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kolvi {

// A program to start, with its arguments (never through a shell).
struct ProgramCommand {
    QString program;
    QStringList arguments;

    friend bool operator==(const ProgramCommand &, const ProgramCommand &) = default;
};

// Starts the desktop's sound settings: GNOME's Settings on GNOME-based
// desktops, KDE's System Settings on Plasma, else the PulseAudio volume
// control (pavucontrol), which opens at the input or output page.
class SoundSettings {
public:
    // The full path of an installed program by name, or empty.
    using Finder = std::function<QString(const QString &name)>;
    // Starts a program detached; false when it could not be started.
    using Starter = std::function<bool(const ProgramCommand &command)>;

    SoundSettings(QString desktop, Finder find, Starter start);

    // For this session: XDG_CURRENT_DESKTOP, programs on PATH, started with
    // QProcess::startDetached.
    static SoundSettings desktop();

    // The command that shows `page` on this desktop, when a known program is
    // installed. `desktop` is XDG_CURRENT_DESKTOP's form: names joined by ':'.
    static std::optional<ProgramCommand> command(SoundSettingsPage page, const QString &desktop, const Finder &find);

    // Starts it; false when there is none or it could not be started.
    bool open(SoundSettingsPage page) const;

private:
    QString m_desktop;
    Finder m_find;
    Starter m_start;
};

} // namespace kolvi
