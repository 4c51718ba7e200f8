/*
 * Turns the text of a settings file into an EngineConfig, or throws a ConfigError that explains
 * the refusal. read() loads the file and hands its text to parse(), which goes line by line,
 * splits each into key and value, has plainValue() strip quotes and comments, and has number()
 * check ranges. The first bad line ends the parse, so a caller gets a complete configuration or
 * none. Settings that the text leaves out keep the defaults of the struct.
 */
#include "EngineConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

namespace parvox {
namespace {

[[noreturn]] void fail(int line, const QString &what)
{
    throw ConfigError(QStringLiteral("line %1: %2").arg(line).arg(what).toStdString());
}

// Both bounds are inclusive. An empty value, trailing text such as "10s" and a number too large
// for 64 bits fail the conversion and get the same message as one out of range.
qint64 number(int line, const QByteArray &key, const QByteArray &value, qint64 lowest, qint64 highest)
{
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    if (!ok || n < lowest || n > highest)
        fail(line, QStringLiteral("%1 must be a whole number from %2 to %3")
                       .arg(QString::fromUtf8(key))
                       .arg(lowest)
                       .arg(highest));
    return n;
}

// The value without a trailing comment and without quotes.
QByteArray plainValue(QByteArray value, int line)
{
    value = value.trimmed();
    if (value.startsWith('"') || value.startsWith('\'')) {
        // Inside quotes a "#" is plain text: "a # b" with its quotes, followed by # note, gives a
        // # b. There are no escapes; the next quote of the same kind ends the value.
        const char quote = value.front();
        const qsizetype close = value.indexOf(quote, 1);
        if (close < 0)
            fail(line, QStringLiteral("unterminated quote"));
        const QByteArray rest = value.mid(close + 1).trimmed();
        if (!rest.isEmpty() && !rest.startsWith('#'))
            fail(line, QStringLiteral("text after a quoted value"));
        return value.mid(1, close - 1);
    }
    // An unquoted "#" starts a comment only after a space, so /srv/a#b # note gives /srv/a#b.
    const qsizetype comment = value.indexOf(" #");
    if (comment >= 0)
        value.truncate(comment);
    return value.trimmed();
}

} // namespace

EngineConfig EngineConfig::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ConfigError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    // At most 1 MiB is read, which bounds the memory a wrong path can cost.
    const QByteArray text = file.read(1024 * 1024);
    return parse(text, QFileInfo(path).absolutePath());
}

EngineConfig EngineConfig::parse(const QByteArray &text, const QString &folder)
{
    EngineConfig config;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int line = i + 1;
        const QByteArray trimmed = lines[i].trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        // The first colon splits the line, so the value may contain more of them. A colon in front
        // means an empty key and is refused.
        const qsizetype colon = trimmed.indexOf(':');
        if (colon <= 0)
            fail(line, QStringLiteral("expected \"key: value\""));
        const QByteArray key = trimmed.left(colon).trimmed();
        const QByteArray value = plainValue(trimmed.mid(colon + 1), line);
        // Keys are case-sensitive, and a repeated key overrides the earlier one. The bounds passed
        // to number() also keep the narrowing casts below from losing digits.
        if (key == "port") {
            config.port = static_cast<quint16>(number(line, key, value, 0, 65535));
        } else if (key == "model") {
            if (value.isEmpty())
                fail(line, QStringLiteral("model needs a folder"));
            // An absolute path stays as it is; models/en in a file from /etc/app becomes
            // /etc/app/models/en.
            config.modelFolder = QDir(folder).absoluteFilePath(QString::fromUtf8(value));
        } else if (key == "max_sessions") {
            config.maxSessions = static_cast<int>(number(line, key, value, 1, 64));
        } else if (key == "max_upload_bytes") {
            config.maxUploadBytes = number(line, key, value, 1024, 64LL * 1024 * 1024 * 1024);
        } else if (key == "max_backlog_seconds") {
            config.maxBacklogSeconds = static_cast<int>(number(line, key, value, 1, 3600));
        } else if (key == "session_setup_ms") {
            config.sessionSetupMs = static_cast<int>(number(line, key, value, 100, 3'600'000));
        } else if (key == "session_silence_ms") {
            config.sessionSilenceMs = static_cast<int>(number(line, key, value, 100, 3'600'000));
        } else {
            fail(line, QStringLiteral("unknown setting \"%1\"").arg(QString::fromUtf8(key)));
        }
    }
    // The model folder has no default, so it is the one setting a file must give.
    if (config.modelFolder.isEmpty())
        throw ConfigError("no model folder: set \"model\"");
    return config;
}

} // namespace parvox
