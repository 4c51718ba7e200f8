/*
 * Builds the message of a file system failure from the operation, the path and the system's error
 * text, and keeps the three raw values for callers.
 */
#include "files/FileFailure.h"

#include <cstring>
#include <utility>

namespace kolvi {
namespace {

QString verb(FileFailure::Operation operation)
{
    switch (operation) {
    case FileFailure::Operation::Create: return QStringLiteral("create");
    case FileFailure::Operation::Read: return QStringLiteral("read");
    case FileFailure::Operation::Write: return QStringLiteral("write");
    case FileFailure::Operation::List: return QStringLiteral("list");
    case FileFailure::Operation::Move: return QStringLiteral("move");
    case FileFailure::Operation::Remove: return QStringLiteral("remove");
    }
    // Reached only by a value outside the enumeration.
    return QStringLiteral("use");
}

QString systemText(int errorNumber)
{
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in the buffer.
    const char *text = strerror_r(errorNumber, buffer, sizeof buffer);
    // Copies the text before the local buffer goes away.
    return QString::fromLocal8Bit(text);
}

} // namespace

// The base is initialised before the members, so the message reads the path before it is moved.
// One arg() call fills all three places, so a "%3" inside a path stays as it is.
FileFailure::FileFailure(Operation operation, QString path, int errorNumber)
    : Failure(QStringLiteral("Could not %1 \u201C%2\u201D: %3.")
                  .arg(verb(operation), path, systemText(errorNumber)))
    , m_operation(operation)
    , m_path(std::move(path))
    , m_errorNumber(errorNumber)
{
}

} // namespace kolvi
