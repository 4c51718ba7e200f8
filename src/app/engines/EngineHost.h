#pragma once

#include "engines/EngineSpec.h"
#include "engines/NotesModel.h"

#include <QString>

namespace kolvi {

// What the engine layout needs to know about this computer and this
// installation. The application uses current(); tests give their own
// folders, ports and machine kind.
struct EngineHost {
    // The application's resource folder ("share/kolvi" beside the folder of
    // the executable); empty when there is none.
    QString resourceFolder;
    // The application's folder of programs ("libexec/kolvi" beside the
    // folder of the executable), where the speech engine lies; empty when
    // there is none.
    QString programFolder;
    // The engine folder of this processor: "x86_64" or "arm64".
    QString architecture;
    // Whether this computer runs the engines well enough for notes and live
    // transcripts (the fast path). A Linux computer does; the other answer
    // exists for tests and previews.
    bool capable = true;
    // The loopback ports the engines serve on.
    quint16 speechPort = EnginePorts::speech;
    quint16 notesPort = EnginePorts::notes;
    // The notes model: where it comes from, its digest and size, and where
    // it is installed.
    NotesModel::Source notesModel;

    static EngineHost current();

    // The engine folder name for a processor name as uname(2) gives it:
    // "aarch64" (and "arm64") give "arm64", anything else "x86_64".
    static QString architectureFolder(const QString &machine);

    // The name of the processor this program was built for, as uname(2)
    // gives it ("x86_64", "aarch64"), which names a developer's engine build.
    static QString buildMachine();
};

} // namespace kolvi
