#pragma once

#include "base/Failure.h"

namespace kolvi {

// A failed file system operation: which operation, on which path, and the
// operating system's error number.
class FileFailure : public Failure {
public:
    enum class Operation { Create, Read, Write, List, Move, Remove };

    FileFailure(Operation operation, QString path, int errorNumber);

    Operation operation() const noexcept { return m_operation; }
    const QString &path() const noexcept { return m_path; }
    int errorNumber() const noexcept { return m_errorNumber; }

private:
    Operation m_operation;
    QString m_path;
    int m_errorNumber;
};

} // namespace kolvi
