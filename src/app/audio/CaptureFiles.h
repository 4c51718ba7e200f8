#pragma once

#include "async/SerialQueue.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace kolvi {

class DurableWAV;

// The three crash-safe WAV files of a meeting recording (the mix, and
// "microphone.wav" and "system.wav" beside it), written block by block by a
// thread of their own ("vellora.system-capture.files"): a disk that takes
// seconds to write or to sync holds up only the files, never whoever hands
// the blocks over.
//
// Each block goes to the microphone's file first, then the call's, then the
// mix. The first failure to write ends the writing: the files that took that
// block give it back (the one that failed already dropped its part of it),
// so the three stay sample-aligned and equally long whatever file the disk
// ran out under, and the failure is kept to be taken.
//
// Used from one thread at a time (the recorder's queue).
class CaptureFiles {
public:
    // 16-bit PCM of one block of each file.
    struct Block {
        QByteArray mixed;
        QByteArray microphone;
        QByteArray system;
    };

    CaptureFiles();
    // Waits for what is being written and closes the files, quietly.
    ~CaptureFiles();
    CaptureFiles(const CaptureFiles &) = delete;
    CaptureFiles &operator=(const CaptureFiles &) = delete;

    // Creates the mix at `url`, then the other two beside it, in that order.
    // Throws DurableWAV's error; the files made by then stay open.
    void open(const QString &url);
    // Whether any file is open.
    bool isOpen() const noexcept;

    // Hands blocks over to be written; returns at once.
    void write(std::vector<Block> blocks);
    // Waits until every block handed over has been written.
    void waitForWrites();
    // The first failure to write, once; none before it or afterwards.
    std::exception_ptr takeFailure();

    // Waits for the writes and closes every file; the first failure to
    // close, if any.
    std::exception_ptr close();

private:
    enum Index { Mixed, Microphone, System };

    void writeNow(const std::vector<Block> &blocks);
    void evenOut();

    // Made and closed by the caller's thread, written by the writer's in
    // between.
    std::array<std::unique_ptr<DurableWAV>, 3> m_files;
    std::mutex m_failureMutex;
    std::exception_ptr m_failure;
    bool m_failed = false; // the writer's own: nothing more is written
    // Last, so that it ends (writing what it was given) before the files go.
    SerialQueue m_writer{QStringLiteral("vellora.system-capture.files")};
};

} // namespace kolvi
