#include "LaunchArguments.h"

#include <QDir>

namespace kolvi {

LaunchArguments LaunchArguments::fromArgv(int argc, const char *const *argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return LaunchArguments(std::move(arguments));
}

bool LaunchArguments::has(const QString &flag) const
{
    return m_arguments.contains(flag);
}

std::optional<QString> LaunchArguments::value(const QString &flag) const
{
    const qsizetype at = m_arguments.indexOf(flag);
    if (at < 0 || at + 1 >= m_arguments.size())
        return std::nullopt;
    return m_arguments[at + 1];
}

std::optional<QString> LaunchArguments::storageRoot(const QStringList &arguments)
{
    const std::optional<QString> folder = LaunchArguments(arguments).value(QStringLiteral("--storage-root"));
    if (!folder || folder->isEmpty())
        return std::nullopt;
    return QDir::cleanPath(QDir(*folder).absolutePath());
}

bool LaunchArguments::exportMode() const
{
    return has(QStringLiteral("--export-ui"));
}

std::optional<QString> LaunchArguments::exportDestination() const
{
    return value(QStringLiteral("--export-ui"));
}

bool LaunchArguments::onboardingAllowed() const
{
    return !exportMode() || has(QStringLiteral("--show-onboarding"));
}

std::optional<bool> LaunchArguments::forcedDarkAppearance() const
{
    if (!exportMode())
        return std::nullopt;
    const std::optional<QString> appearance = value(QStringLiteral("--appearance"));
    if (!appearance)
        return std::nullopt;
    return *appearance == QStringLiteral("dark");
}

} // namespace kolvi
