#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>

namespace kolvi {

// Everything needed to launch one engine and to know when it is up.
struct EngineSpec {
    QString name;             // "Speech engine" or "Notes engine", first in failure texts
    QString executable;       // the program to run
    QStringList arguments;    // in order
    QString workingDirectory; // the child's current folder
    quint16 port = 0;         // the loopback TCP port it serves on
    QString healthPath;       // "/health"
    std::chrono::milliseconds startupLimit{0}; // longest wait for the first healthy answer
    // Added to the inherited environment of the child; when empty the child
    // inherits the environment unchanged.
    QMap<QString, QString> environment;

    // "http://127.0.0.1:<port><healthPath>": always the literal IPv4 loopback
    // address, never a name.
    QUrl healthURL() const;

    friend bool operator==(const EngineSpec &, const EngineSpec &) = default;
};

namespace EnginePorts {
inline constexpr quint16 speech = 17863;
inline constexpr quint16 notes = 17864;
} // namespace EnginePorts

namespace EngineNames {
inline const QString speech = QStringLiteral("Speech engine");
inline const QString notes = QStringLiteral("Notes engine");
} // namespace EngineNames

inline constexpr std::chrono::milliseconds engineStartupLimit{120'000};
inline const QString engineHealthPath = QStringLiteral("/health");

} // namespace kolvi
