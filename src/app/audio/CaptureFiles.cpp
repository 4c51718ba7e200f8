/*
 * Keeps three WAV files in step while a serial queue does the appending. The caller's thread makes
 * and closes the files, and the queue's tasks append to them in between. No lock guards the files
 * themselves: close() first waits for the queue, so no append is under way when they go. A failure
 * travels back through m_failure, which both threads touch under its mutex.
 */
#include "audio/CaptureFiles.h"

#include "audio/CaptureRecorder.h"
#include "audio/DurableWAV.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <utility>

namespace kolvi {

CaptureFiles::CaptureFiles() = default;

CaptureFiles::~CaptureFiles()
{
    static_cast<void>(close());
}

void CaptureFiles::open(const QString &url)
{
    const QDir folder = QFileInfo(url).absoluteDir();
    // Closing waits for the old writes, so a failure among them is stored before takeFailure()
    // discards it. The other way round, it could show up as a failure of the new recording.
    static_cast<void>(close());
    static_cast<void>(takeFailure());
    // The flag belongs to the writer, so it is cleared there, before blocks for the new files can
    // be queued.
    m_writer.sync([this] { m_failed = false; });
    m_files[Mixed] = std::make_unique<DurableWAV>(url);
    m_files[Microphone] = std::make_unique<DurableWAV>(folder.filePath(QStringLiteral("microphone.wav")));
    m_files[System] = std::make_unique<DurableWAV>(folder.filePath(QStringLiteral("system.wav")));
}

bool CaptureFiles::isOpen() const noexcept
{
    return std::any_of(m_files.begin(), m_files.end(), [](const auto &file) { return file != nullptr; });
}

void CaptureFiles::write(std::vector<Block> blocks)
{
    if (!blocks.empty())
        m_writer.async([this, blocks = std::move(blocks)] { writeNow(blocks); });
}

void CaptureFiles::waitForWrites()
{
    m_writer.sync([] {});
}

std::exception_ptr CaptureFiles::takeFailure()
{
    const std::lock_guard lock(m_failureMutex);
    return std::exchange(m_failure, nullptr);
}

std::exception_ptr CaptureFiles::close()
{
    waitForWrites();
    std::exception_ptr failure;
    for (auto &file : m_files) {
        if (!file)
            continue;
        try {
            file->close();
        } catch (...) {
            if (!failure)
                failure = currentFailure();
        }
        // Reached also when close() threw, so the remaining files still get closed and isOpen() is
        // false afterwards.
        file.reset();
    }
    return failure;
}

// On the writer.
void CaptureFiles::writeNow(const std::vector<Block> &blocks)
{
    if (m_failed)
        return;
    for (const Block &block : blocks) {
        try {
            for (const auto &[file, pcm] : {std::pair{Microphone, &block.microphone}, std::pair{System, &block.system},
                                            std::pair{Mixed, &block.mixed}}) {
                if (m_files[file])
                    m_files[file]->append(*pcm);
            }
        } catch (...) {
            const std::exception_ptr failure = currentFailure();
            m_failed = true;
            evenOut();
            const std::lock_guard lock(m_failureMutex);
            m_failure = failure;
            return;
        }
    }
}

// On the writer, after an append failed. A cut that fails itself is not
// reported: the write's failure is.
void CaptureFiles::evenOut()
{
    // Empty until the first open file sets it. If the files hold 9600, 6400 and 6400 bytes, all
    // are cut to 6400.
    std::optional<std::uint64_t> common;
    for (const auto &file : m_files) {
        if (file)
            common = std::min(common.value_or(file->bytes()), file->bytes());
    }
    for (const auto &file : m_files) {
        if (!file)
            continue;
        try {
            file->truncate(*common);
        } catch (...) {
            // The append's failure is the one reported.
        }
    }
}

} // namespace kolvi
