/*
 * Derives the application's folders and files from the user's standard locations and from the
 * executable's own folder. Each call works the path out anew and touches nothing on disk, except
 * for what Qt may look up itself.
 */
#include "AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace kolvi::AppPaths {

std::optional<QString> applicationFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return std::nullopt;
    return data + QStringLiteral("/Vellora");
}

std::optional<QString> defaultLibraryFolder()
{
    if (const auto folder = applicationFolder())
        return *folder + QStringLiteral("/meetings");
    return std::nullopt;
}

std::optional<QString> logFolder()
{
    // Qt has no location for state; the XDG rule is applied here: a relative
    // value of the variable is ignored.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset or empty variable is not an absolute path either, so it takes the same fallback:
    // with HOME at /home/user, the result is /home/user/.local/state/Vellora.
    if (!QDir::isAbsolutePath(state)) {
        const QString home = qEnvironmentVariable("HOME");
        if (!QDir::isAbsolutePath(home))
            return std::nullopt;
        state = home + QStringLiteral("/.local/state");
    }
    return QDir::cleanPath(state) + QStringLiteral("/Vellora");
}

QString settingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Vellora/Vellora.conf");
}

QString resourceFolder()
{
    // An executable in /usr/bin gives /usr/share/kolvi; cleaning removes the ".." from the path.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/kolvi"));
}

QString programFolder()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/kolvi"));
}

} // namespace kolvi::AppPaths
