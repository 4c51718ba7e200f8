#pragma once

#include "engines/EngineHost.h"
#include "engines/EngineSpec.h"

#include <QMap>
#include <QString>

#include <optional>

class QSettings;

namespace kolvi {

// Where the engine files are, and exactly how each engine is launched.
// Everything is computed afresh at each call; nothing is cached.
struct EngineLayout {
    QString root;         // the folder engine paths are resolved against
    bool bundled = false; // true: the application's resource folder; false: a folder named by the user

    // The settings keys this layout reads.
    static inline const QString runtimeRootKey = QStringLiteral("RuntimeRoot");
    static inline const QString processorOnlyKey = QStringLiteral("SpeechEngineProcessorOnlyVersion");

    // VELLORA_RUNTIME when the variable is present (even empty), else the
    // "RuntimeRoot" setting; a non-empty value gives the developer layout on
    // that folder (unchecked). Otherwise the resource folder when the program
    // folder beside it holds an "engine" entry; otherwise nothing.
    static std::optional<EngineLayout> resolve(const QSettings &defaults, const EngineHost &host);

    // The speech engine of the resource layout,
    // "engine/<architecture>/bin/parvox" in the program folder, when it is an
    // executable file. Its configuration stays in the resource folder.
    std::optional<QString> bundledBinary(const EngineHost &host) const;

    // PARVOX_MODEL_DIR for the resource layout; nothing for the developer layout.
    QMap<QString, QString> modelEnvironment() const;

    // The speech engine's launch; nothing when its executable is missing.
    // The resource layout adds "--device cpu" in processor-only mode. The
    // developer layout runs ".runtime/source/build/linux-asr/bin/parvox", or
    // else ".runtime/parvox-0.2.0-linux-<build machine>/bin/parvox".
    std::optional<EngineSpec> speech(const EngineHost &host) const;

    // The notes server of the resource layout, "notes-engine/llama-server",
    // on a capable computer only.
    std::optional<QString> bundledNotesBinary(const EngineHost &host) const;

    // The notes server's launch, reading its key from `keyFile`; nothing
    // when its executable or its model is missing.
    std::optional<EngineSpec> notes(const QString &keyFile, const EngineHost &host) const;

    // The folder the speech models are installed in: "models" in the
    // application's folder.
    static QString speechModelsFolder();

    // The application's build version ("dev" when it has none).
    static QString appVersion();

    // Whether the speech engine must run on the processor only: the
    // processor-only setting holds this very build version.
    static bool processorOnly(const QSettings &defaults);
    static bool processorOnly();

    friend bool operator==(const EngineLayout &, const EngineLayout &) = default;
};

} // namespace kolvi
