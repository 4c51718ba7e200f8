/*
 * Starts the speech engine as a child process for a test and supplies the spoken sentences, word
 * scoring and raw sample bytes used to check what it hears. The constructor writes a merged
 * configuration, launches the engine and reads the port from its first output line. Failures are
 * reported through gtest without throwing, so a test has to check started() before using the
 * address. The destructor stops the engine, and reports it if it had already ended by itself.
 */
#include "EngineProcess.h"

#include "AudioFixtures.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

namespace kolvi::testing {

// The path is a macro set at build time; QStringLiteral needs it to be a string literal.
QString EngineProcess::executable()
{
    return QStringLiteral(PARVOX_EXECUTABLE);
}

QString EngineProcess::configFile()
{
    return QStringLiteral(PARVOX_CONFIG);
}

EngineProcess::EngineProcess(const QByteArray &settings)
{
    QFile config(configFile());
    if (!config.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no engine configuration at " << configFile().toStdString();
        return;
    }
    // Later lines win, so the overrides go at the end.
    const QByteArray text = config.readAll() + "\nport: 0\n" + settings + "\n";
    const QString file = m_dir.filePath(QStringLiteral("speech.yaml"));
    QFile copy(file);
    // A short write counts as a failure too, so the engine is not started on a truncated
    // configuration.
    if (!copy.open(QIODevice::WriteOnly) || copy.write(text) != text.size()) {
        ADD_FAILURE() << "cannot write " << file.toStdString();
        return;
    }
    // Closing flushes QFile's buffer, so the engine finds the whole text when it opens the file.
    copy.close();
    // A data race found in the engine stops it, so the test sees it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Options already set are kept, joined by a colon: "verbosity=1" becomes
    // "verbosity=1:halt_on_error=1".
    const QString tsan = environment.value(QStringLiteral("TSAN_OPTIONS"));
    environment.insert(QStringLiteral("TSAN_OPTIONS"),
                       tsan + (tsan.isEmpty() ? QString() : QStringLiteral(":")) + QStringLiteral("halt_on_error=1"));
    m_process.setProcessEnvironment(environment);
    m_process.setProgram(executable());
    m_process.setArguments({QStringLiteral("serve"), QStringLiteral("--config"), file});
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        ADD_FAILURE() << "the engine did not start: " << m_process.errorString().toStdString();
        return;
    }
    const QDeadlineTimer deadline(60000);
    // Waits in slices of 100 ms, so an engine that exits early ends the loop well before the 60
    // seconds are up.
    while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
        m_process.waitForReadyRead(100);
    const QByteArray line = m_process.readLine();
    const auto match = QRegularExpression(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"))
                           .match(QString::fromUtf8(line));
    if (!match.hasMatch()) {
        ADD_FAILURE() << "the engine did not say where it listens: " << line.toStdString() << " "
                      << errors().toStdString();
        return;
    }
    // Set last: each earlier return leaves the port at 0, which is what started() tests.
    m_port = static_cast<quint16>(match.captured(1).toUInt());
}

EngineProcess::~EngineProcess()
{
    if (m_process.state() == QProcess::NotRunning) {
        // It should run until it is told to stop: say why it did not.
        if (m_port != 0)
            ADD_FAILURE() << "the engine stopped by itself: " << errors().toStdString();
        return;
    }
    // Asks politely first and kills only after 10 seconds, so the engine normally gets to shut
    // down in its own way.
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QUrl EngineProcess::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

// Reading drains the buffer: a second call returns only what was written since the first.
QString EngineProcess::errors()
{
    return QString::fromLocal8Bit(m_process.readAllStandardError());
}

const SpokenSentence &spokenSentence(int which)
{
    static const char *const texts[] = {
        "Please send me the quarterly budget report by Friday.",
        "We will review the project schedule next week.",
    };
    static QTemporaryDir folder;
    static std::unique_ptr<SpokenSentence> made[2];
    if (!made[which]) {
        auto sentence = std::make_unique<SpokenSentence>();
        const QString text = QString::fromUtf8(texts[which]);
        // Punctuation goes before the split, so "Friday." becomes "friday". The texts need single
        // spaces, since split keeps empty parts.
        for (const QString &word : text.toLower().remove(QRegularExpression(QStringLiteral("[^a-z ]"))).split(u' '))
            sentence->words.append(word);
        sentence->wavFile = folder.filePath(QStringLiteral("sentence-%1.wav").arg(which));
        EXPECT_EQ(fixtures::runProgram(QStringLiteral("flite"),
                                       {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), text,
                                        QStringLiteral("-o"), sentence->wavFile}),
                  0);
        const fixtures::WavRecording wav = fixtures::readWav(sentence->wavFile);
        EXPECT_EQ(wav.sampleRate, 16000u);
        EXPECT_EQ(wav.channels, 1u);
        sentence->samples = wav.samples;
        made[which] = std::move(sentence);
    }
    return *made[which];
}

// Longest common subsequence by table: "a b c" heard as "a x c" matches 2 of 3 words, about 0.67.
// Extra heard words do not lower the share.
double shareMatched(const QStringList &expected, const QStringList &heard)
{
    if (expected.isEmpty())
        return 1;
    // Row and column 0 stay zero and stand for an empty list, so the loops start at 1.
    std::vector<std::vector<int>> common(static_cast<std::size_t>(expected.size() + 1),
                                         std::vector<int>(static_cast<std::size_t>(heard.size() + 1), 0));
    for (qsizetype i = 1; i <= expected.size(); ++i) {
        for (qsizetype j = 1; j <= heard.size(); ++j) {
            const auto a = static_cast<std::size_t>(i);
            const auto b = static_cast<std::size_t>(j);
            common[a][b] = expected[i - 1].compare(heard[j - 1], Qt::CaseInsensitive) == 0
                ? common[a - 1][b - 1] + 1
                : std::max(common[a - 1][b], common[a][b - 1]);
        }
    }
    return static_cast<double>(common.back().back()) / static_cast<double>(expected.size());
}

QByteArray pcm(const std::vector<std::int16_t> &samples)
{
    QByteArray bytes(static_cast<qsizetype>(samples.size() * 2), Qt::Uninitialized);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Unsigned, so the shift brings in no sign bits: -2 is 0xFFFE and gives the bytes FE, FF
        // on any host.
        const auto value = static_cast<std::uint16_t>(samples[i]);
        bytes[static_cast<qsizetype>(2 * i)] = static_cast<char>(value & 0xFF);
        bytes[static_cast<qsizetype>(2 * i + 1)] = static_cast<char>(value >> 8);
    }
    return bytes;
}

} // namespace kolvi::testing
