/*
 * Gathers the folders, the notes model's source and the processor's folder name into the value
 * that the engine layout works from.
 */
#include "engines/EngineHost.h"

#include "AppPaths.h"

#include <sys/utsname.h>

namespace kolvi {

EngineHost EngineHost::current()
{
    EngineHost host;
    host.resourceFolder = AppPaths::resourceFolder();
    host.programFolder = AppPaths::programFolder();
    host.notesModel = NotesModel::source();
    struct utsname name {};
    // If uname() fails, the empty name falls through to "x86_64".
    host.architecture = architectureFolder(::uname(&name) == 0 ? QString::fromUtf8(name.machine) : QString());
    return host;
}

QString EngineHost::architectureFolder(const QString &machine)
{
    if (machine == u"aarch64" || machine == u"arm64")
        return QStringLiteral("arm64");
    return QStringLiteral("x86_64");
}

QString EngineHost::buildMachine()
{
    // Fixed when the program is built, whereas `architecture` is asked of the running system.
    return QStringLiteral(KOLVI_BUILD_MACHINE);
}

} // namespace kolvi
