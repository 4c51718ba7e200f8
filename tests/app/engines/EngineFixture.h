#pragma once

// A temporary engine installation with the fake engine as its speech engine
// (tools/fakeengine), on free loopback ports, for the supervisor's tests.

#include "FakePortListeners.h"
#include "engines/EngineSupervisor.h"

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>

namespace kolvi {

// Readable states in test messages.
inline void PrintTo(const EngineState &state, std::ostream *out) { *out << state.describe().toStdString(); }
inline void PrintTo(const ModelState &state, std::ostream *out) { *out << state.describe().toStdString(); }
inline void PrintTo(const NotesModelState &state, std::ostream *out) { *out << state.describe().toStdString(); }

} // namespace kolvi

namespace kolvi::testing {

// A loopback port that was free a moment ago.
quint16 freePort();

// Runs the event loop until `done` holds or `limit` passes; returns done().
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit);

// The program's own fake engine.
QString fakeEngine();

// Whether the process `pid` still exists.
bool alive(qint64 pid);

// The command line a fake engine dumped, its program name first.
QStringList dumpedCommandLine(const QJsonObject &dump);

class EngineFixture {
public:
    EngineFixture();

    QTemporaryDir temp;
    quint16 speechPort;
    quint16 notesPort;
    std::shared_ptr<FakePortListeners> listeners = std::make_shared<FakePortListeners>();

    // A resource folder ("share/kolvi") whose configuration names the speech
    // port, beside a program folder ("libexec/kolvi") whose speech engine in
    // the given engine folder is the fake one. Returns the resource folder.
    QString makeResourceFolder(const QString &architecture = QStringLiteral("x86_64"));
    // The program folder that makeResourceFolder() fills.
    QString programFolder() const;
    // A developer engine folder whose speech engine is the fake one.
    QString makeDeveloperFolder();
    // Places the ".verified" markers of both speech models.
    static void installSpeechModels();

    // Sets one behaviour of the fake engine in a mode ("serve", "pull", "notes").
    void behave(const QString &mode, const QString &key, const QVariant &value);
    // The lines the fake engine dumped in a mode, in order.
    QList<QJsonObject> dumps(const QString &mode) const;
    QString dumpFile(const QString &mode) const;

    // A host on the fixture's ports; with a resource folder, the fixture's
    // program folder beside it.
    EngineHost host(const QString &resourceFolder = {}) const;
    EngineSupervisor::Options options(const QString &resourceFolder, bool enabled = true) const;
    static EngineSupervisor::Timings fastTimings();

    // An engine of this user started outside the supervisor ("serve" mode).
    std::unique_ptr<QProcess> startOutsideEngine(const QString &configFolder);

private:
    QString m_behaviour;
};

// The states a supervisor publishes for one engine, in order.
class StateLog {
public:
    StateLog(EngineSupervisor &supervisor, bool notes = false);
    QList<EngineState> states;
    QStringList describe() const;
};

} // namespace kolvi::testing
