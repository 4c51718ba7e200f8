#pragma once

#include "base/Failure.h"

namespace kolvi {

// Errors of the recording files: a file that cannot be created, audio that
// cannot be added to a file, and a file that is not the recorder's own WAV
// layout and so is not repaired. Failures of the file system itself while
// writing, flushing or repairing are reported as FileFailure.
class WavFailure : public Failure {
public:
    enum class Kind {
        CannotCreate, // the file could not be created or its first header written
        Closed,       // audio offered after the file was closed
        PartialSample, // a block of an odd number of bytes
        SizeLimit,     // the data would pass the 4 GB limit of a WAV file
        NotRecording,  // repair refused: not a 16 kHz mono 16-bit WAV file of ours
    };

    WavFailure(Kind kind, QString path, int errorNumber = 0);

    Kind kind() const noexcept { return m_kind; }
    const QString &path() const noexcept { return m_path; }
    // The operating system's error number behind the failure, or 0.
    int errorNumber() const noexcept { return m_errorNumber; }

private:
    Kind m_kind;
    QString m_path;
    int m_errorNumber;
};

} // namespace kolvi
