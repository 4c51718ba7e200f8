#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdint>
#include <vector>

namespace kolvi::testing {

// The built speech engine, started for one test with the build's own
// configuration file, on a free port (the engine says which on its first
// line of output) and with `settings` lines overriding the file's.
class EngineProcess {
public:
    explicit EngineProcess(const QByteArray &settings = {});
    ~EngineProcess();
    EngineProcess(const EngineProcess &) = delete;
    EngineProcess &operator=(const EngineProcess &) = delete;

    // Whether it started and said where it listens.
    bool started() const { return m_port != 0; }
    QUrl baseUrl() const;
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    // Still running: it has not crashed or quit.
    bool running() const { return m_process.state() == QProcess::Running; }
    QString errors();

    static QString executable();
    static QString configFile();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// A sentence spoken by flite (16 kHz mono), made once per test program.
struct SpokenSentence {
    QStringList words; // lower case, without punctuation
    QString wavFile;
    std::vector<std::int16_t> samples;
};
const SpokenSentence &spokenSentence(int which); // 0 or 1

// The words of `heard` that match `expected` in order (their longest common
// run, lower case), as a share of `expected`.
double shareMatched(const QStringList &expected, const QStringList &heard);

// The samples as the bytes of 16-bit little-endian PCM.
QByteArray pcm(const std::vector<std::int16_t> &samples);

} // namespace kolvi::testing
