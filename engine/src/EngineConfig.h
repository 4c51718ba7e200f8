#pragma once

#include <QString>
#include <QtGlobal>

#include <stdexcept>
#include <string>

namespace parvox {

// A configuration file that cannot be used; the message names the line.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The engine's settings, read from its configuration file ("speech.yaml"):
// one "key: value" per line, "#" starts a comment, values may be quoted.
// Relative paths are taken from the file's own folder.
struct EngineConfig {
    quint16 port = 17863;          // "port": on 127.0.0.1; 0 picks a free one
    QString modelFolder;           // "model": the recogniser's model folder
    int maxSessions = 4;           // "max_sessions": recognitions at once, live and batch
    qint64 maxUploadBytes = 4 * 1024LL * 1024 * 1024 + 1024 * 1024; // "max_upload_bytes"
    int maxBacklogSeconds = 120;   // "max_backlog_seconds": live audio waiting to be recognised
    int sessionSetupMs = 10'000;   // "session_setup_ms": a live session's time to send its settings
    int sessionSilenceMs = 60'000; // "session_silence_ms": how long a live session may send nothing

    // Throws ConfigError.
    static EngineConfig read(const QString &path);
    // The settings of a file's text; `folder` is where relative paths start.
    static EngineConfig parse(const QByteArray &text, const QString &folder);
};

} // namespace parvox
