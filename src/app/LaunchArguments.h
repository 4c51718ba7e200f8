#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kolvi {

// The process's launch arguments as the user gave them: element 0 is the
// executable. Flags are exact, case-sensitive elements; a flag's value is the
// element right after it, taken unchanged even when it begins with "--"; the
// first occurrence of a flag counts; a flag that needs a value and is the
// last element counts as absent. main() reads them from the raw argv before
// QApplication exists, because Qt removes its own options from arguments().
class LaunchArguments {
public:
    LaunchArguments() = default;
    explicit LaunchArguments(QStringList arguments) : m_arguments(std::move(arguments)) {}
    static LaunchArguments fromArgv(int argc, const char *const *argv);

    const QStringList &list() const noexcept { return m_arguments; }

    // Whether the flag is one of the elements.
    bool has(const QString &flag) const;
    // The element after the first occurrence of the flag; nothing when the
    // flag is absent or last.
    std::optional<QString> value(const QString &flag) const;

    std::optional<QString> storageRoot() const { return storageRoot(m_arguments); }

    // The UI export mode. Its effects follow the flag's presence alone:
    // engines, calendar and reminders off, the first run skipped unless
    // "--show-onboarding" is given, the preview flags and "--appearance"
    // applied. Only writing the picture needs the flag's value, the file:
    // "--export-ui" as the last element keeps every other effect.
    bool exportMode() const;
    std::optional<QString> exportDestination() const;
    // Whether the first run may be shown instead of the main content.
    bool onboardingAllowed() const;
    // The appearance "--appearance" forces in the export mode (true: dark,
    // for exactly "dark"; false: light); nothing outside the export mode or
    // without the flag's value.
    std::optional<bool> forcedDarkAppearance() const;

    // What the program is asked to print instead of starting: its usage
    // ("--help") or its name and version ("--version"). The first of the two
    // counts. The element after a flag that takes a value is that value,
    // never one of the two ("--storage-root --help" names a folder).
    enum class Inquiry { None, Usage, Version };
    Inquiry inquiry() const;

    // What "--help" prints (without a final line break): how the program is
    // started and every flag it reads, with its value, wrapped at 80 columns.
    static QString usage();
    // What "--version" prints: the application's name and build version.
    static QString version();

    // The folder named after "--storage-root" on the command line, made
    // absolute and without a trailing "/" (so that folders placed beside it
    // really are beside it); nothing when the flag is absent or has no value.
    static std::optional<QString> storageRoot(const QStringList &arguments);

private:
    QStringList m_arguments;
};

} // namespace kolvi
