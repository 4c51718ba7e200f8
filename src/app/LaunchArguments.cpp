/*
 * Looks up the program's flags in the launch arguments and writes its help and version texts. Two
 * constant tables describe the flags; both the help text and the test for flags that consume the
 * next element read them, so a flag is described in one place. Plain lookups search the stored
 * list for an element, or for the one after it, and the export-mode readers build on those
 * lookups. The check for a request to print help or the version walks the list in order instead,
 * because there a flag's value must be stepped over.
 */
#include "LaunchArguments.h"

#include "AppInfo.h"

#include <QDir>

#include <algorithm>
#include <array>
#include <span>

namespace kolvi {
namespace {

// A flag the program reads, as its usage shows it.
struct Flag {
    const char *name;
    // A non-null text also makes inquiry() step over the element after the flag, so a flag that
    // takes a value must have one here.
    const char *value; // what follows the flag in its usage; null when it takes nothing
    const char *what;
};

// Read whatever the mode.
constexpr Flag programFlags[] = {
    {"--storage-root", "folder", "keep the meeting library in <folder> instead of ~/.local/share/Vellora/meetings"},
    {"--export-ui", "file",
     "render the main window to the PNG file <file> and quit; engines, calendar and reminders stay off"},
    {"--help", nullptr, "print this help and quit"},
    {"--version", nullptr, "print the name and version and quit"},
};

// Read only in the export mode.
constexpr Flag exportFlags[] = {
    {"--appearance", "dark|light", "render in the dark or the light appearance"},
    {"--export-scale", "number", "render at twice the size (2560x1640) for a number of 2 or more"},
    {"--select-meeting", "uuid", "select the meeting with this id"},
    {"--show-meeting", nullptr, "show the selected meeting's page"},
    {"--show-history", nullptr, "show the selected meeting's version history"},
    {"--show-deleted", nullptr, "show Recently deleted"},
    {"--show-onboarding", nullptr, "show the first run while it is not done"},
    {"--preview-calendar", nullptr, "show sample calendar calls"},
    {"--preview-recording", nullptr, "show a recording under way, with its meters"},
    {"--preview-call-missing", nullptr, "with --preview-recording: show the call as not heard"},
    {"--preview-notes-download", "state",
     "show the notes model as downloading, verifying, failed or missing, or notes as unavailable on this "
     "computer (intel)"},
};

// Read by takesValue() and by the column width in usage(). A table missing here would have its
// values examined as flags by inquiry().
constexpr std::array<std::span<const Flag>, 2> flagTables = {programFlags, exportFlags};

// The widest line that wrapping aims for. A single word too long for the space is still written
// whole.
constexpr qsizetype lineWidth = 79;

QString usageHead(const Flag &flag)
{
    QString head = QLatin1String(flag.name);
    if (flag.value)
        head += QStringLiteral(" <") + QLatin1String(flag.value) + u'>';
    return head;
}

bool takesValue(const QString &element)
{
    // Flags without a value are passed over even when the name matches, so only a flag that
    // consumes its next element gives true.
    return std::ranges::any_of(flagTables, [&](std::span<const Flag> table) {
        return std::ranges::any_of(table,
                                   [&](const Flag &flag) { return flag.value && element == QLatin1String(flag.name); });
    });
}

// The flags of one table, one to a line: the flag and its value, then what it
// does from `column` on, wrapped there.
void appendFlags(QString &text, std::span<const Flag> table, qsizetype column)
{
    for (const Flag &flag : table) {
        QString line = (QStringLiteral("  ") + usageHead(flag)).leftJustified(column);
        for (const QString &word : QString::fromLatin1(flag.what).split(u' ')) {
            // A line longer than the column already holds a word. The 1 counts the space before
            // the next word; the first word after the column needs no such space and is placed
            // without a width check.
            if (line.size() > column && line.size() + 1 + word.size() > lineWidth) {
                text += line + u'\n';
                line = QString(column, u' ');
            } else if (line.size() > column) {
                line += u' ';
            }
            line += word;
        }
        text += line + u'\n';
    }
}

} // namespace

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
    // A flag found as the last element has nothing after it and is treated like an absent one.
    if (at < 0 || at + 1 >= m_arguments.size())
        return std::nullopt;
    return m_arguments[at + 1];
}

LaunchArguments::Inquiry LaunchArguments::inquiry() const
{
    // Starts at 1 because element 0 is the executable.
    for (qsizetype at = 1; at < m_arguments.size(); ++at) {
        const QString &element = m_arguments[at];
        if (element == u"--help")
            return Inquiry::Usage;
        if (element == u"--version")
            return Inquiry::Version;
        // Steps over the value. With "--export-ui a.png --version" the index goes from 1 to 3, so
        // the file name is not examined and the result is Version.
        if (takesValue(element))
            ++at;
    }
    return Inquiry::None;
}

QString LaunchArguments::usage()
{
    qsizetype widest = 0;
    for (std::span<const Flag> table : flagTables)
        for (const Flag &flag : table)
            widest = std::max(widest, usageHead(flag).size());
    // Two spaces of indent before the flag and two of gap after it. The widest head,
    // "--preview-notes-download <state>", has 32 characters, so descriptions begin after 36.
    const qsizetype column = 2 + widest + 2;
    QString text = QStringLiteral("Usage: kolvi [options]\n"
                                  "Record meetings, transcribe them and draft notes on this computer.\n"
                                  "\nOptions:\n");
    appendFlags(text, programFlags, column);
    text += QStringLiteral("\nOptions of the window export (with --export-ui):\n");
    appendFlags(text, exportFlags, column);
    text.chop(1);
    return text;
}

QString LaunchArguments::version()
{
    const QString build = AppInfo::buildVersion();
    // Without a build version the name stands alone, with no trailing space.
    return build.isEmpty() ? AppInfo::name() : AppInfo::name() + u' ' + build;
}

std::optional<QString> LaunchArguments::storageRoot(const QStringList &arguments)
{
    const std::optional<QString> folder = LaunchArguments(arguments).value(QStringLiteral("--storage-root"));
    // An empty folder name counts as none; QDir would otherwise take it for the current directory.
    if (!folder || folder->isEmpty())
        return std::nullopt;
    // A relative name is resolved against the current directory: "x/../lib/" in /home/u becomes
    // /home/u/lib.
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
    // Text other than exactly "dark", such as "Dark", gives the light appearance.
    return *appearance == QStringLiteral("dark");
}

} // namespace kolvi
