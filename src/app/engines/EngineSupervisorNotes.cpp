// The notes server's start on demand, its idle stop, its service key and the
// download of its model.

#include "engines/EngineSupervisor.h"

#include "engines/EngineProcessTable.h"
#include "engines/NotesModelDownload.h"
#include "files/FileFailure.h"
#include "files/FileSystem.h"

#include <QFileInfo>
#include <QProcess>

#include <sys/random.h>

#include <cerrno>

namespace kolvi {

namespace {

// 32 bytes from the kernel's random generator; nothing when it fails.
std::optional<QByteArray> secureRandomBytes()
{
    QByteArray bytes(32, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::getrandom(bytes.data() + filled, std::size_t(bytes.size() - filled), 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return std::nullopt;
        filled += count;
    }
    return bytes;
}

// Whether the file holds a key: it reads as text with something left after
// trimming, which is what the notes client sends.
bool holdsKey(const QString &path)
{
    try {
        return !FileSystem::readFile(path).trimmed().isEmpty();
    } catch (const FileFailure &) {
        return false;
    }
}

} // namespace

QCoro::Task<bool> EngineSupervisor::startNotes()
{
    if (m_recording)
        co_return false;
    if (m_notes.is(EngineState::Kind::Starting))
        co_return false;
    QPointer<EngineSupervisor> self(this);
    const quint16 port = m_host.notesPort;
    const bool up = co_await healthy(port);
    if (!self)
        co_return false;
    if (up) {
        setNotes(EngineState::ready(!m_processes->has(port)));
        armNotesIdleStop();
        co_return true;
    }
    if (!m_enabled || m_recording)
        co_return false;
    const bool keyed = ensureKeyFile();
    if (notesNeedDownload()) {
        const bool downloaded = co_await downloadNotesModel();
        if (!self || !downloaded)
            co_return false;
        // A recording may have begun, or engines been turned off, during a
        // long download; its hand-over found no server to stop.
        if (!m_enabled || m_recording)
            co_return false;
    }
    const std::optional<EngineLayout> layout = currentLayout();
    const std::optional<EngineSpec> spec = layout ? layout->notes(m_keyFile, m_host) : std::nullopt;
    if (!spec) {
        setNotes(EngineState::missing(QStringLiteral("Notes engine files weren't found.")));
        co_return false;
    }
    if (!keyed) {
        // Without a key the server would answer anyone on this computer.
        setNotes(EngineState::failed(spec->name + QStringLiteral(" could not start: its service key could not be written.")));
        co_return false;
    }
    setNotes(EngineState::starting());
    const EngineState state = co_await launch(*spec);
    if (!self)
        co_return false;
    setNotes(state);
    if (!state.is(EngineState::Kind::Ready))
        co_return false;
    armNotesIdleStop();
    co_return true;
}

void EngineSupervisor::scheduleNotesIdleStop()
{
    m_notesIdleHeld = false;
    armNotesIdleStop();
}

void EngineSupervisor::holdNotesIdleStop()
{
    m_notesIdleHeld = true;
    m_notesIdleTimer->stop();
}

bool EngineSupervisor::notesIdleStopArmed() const
{
    return m_notesIdleTimer->isActive();
}

void EngineSupervisor::armNotesIdleStop()
{
    m_notesIdleTimer->stop();
    // Only the application's own server, and never under a running generation.
    if (m_notesIdleHeld || !m_processes->has(m_host.notesPort))
        return;
    m_notesIdleTimer->start(m_timings.notesIdleLimit);
}

void EngineSupervisor::stopNotes()
{
    m_notesIdleTimer->stop();
    // Taken out of the table first, so its exit is not taken for a crash.
    QPointer<QProcess> process = m_processes->remove(m_host.notesPort);
    if (!process)
        return;
    EngineProcessTable::stop(process, m_timings.stopWait);
    setNotes(EngineState::stopped());
}

bool EngineSupervisor::ensureKeyFile()
{
    if (m_keyFile.isEmpty())
        return false;
    if (holdsKey(m_keyFile))
        return true;
    // Missing, or without a key (an empty file would start the server with
    // no authentication at all): a new key, written in one step.
    try {
        FileSystem::createDirectories(QFileInfo(m_keyFile).absolutePath(), FileSystem::Access::OwnerOnly);
    } catch (const FileFailure &) {
        return false;
    }
    const std::optional<QByteArray> random = secureRandomBytes();
    if (!random)
        return false;
    const QByteArray key =
        random->toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) + QByteArrayLiteral("\n");
    try {
        FileSystem::writePrivately(m_keyFile, key);
    } catch (const FileFailure &) {
        return false;
    }
    return holdsKey(m_keyFile);
}

QCoro::Task<bool> EngineSupervisor::downloadNotesModel()
{
    const NotesModel::Source source = m_host.notesModel;
    if (NotesModel::installedAt(source.file, source.bytes)) {
        setNotesModel(NotesModelState::ready());
        co_return true;
    }
    if (m_notesDownload || m_notesModel.is(NotesModelState::Kind::Downloading)
        || m_notesModel.is(NotesModelState::Kind::Verifying))
        co_return false;
    QPointer<EngineSupervisor> self(this);
    setNotesModel(NotesModelState::downloading(0));

    NotesModelDownload::Options options;
    options.source = source;
    options.listeners = m_listeners;
    options.stallLimit = m_timings.downloadStallLimit;
    options.progress = [this, total = source.bytes](qint64 bytes) { notesModelProgress(bytes, total); };
    auto *download = new NotesModelDownload(std::move(options), this);
    m_notesDownload = download;
    std::optional<QString> failure;
    try {
        co_await download->run();
    } catch (const NotesModel::Failure &error) {
        failure = error.message();
    } catch (...) {
        failure = notesDownloadStopped;
    }
    if (!self)
        co_return false;
    download->deleteLater();
    m_notesDownload = nullptr;
    if (failure) {
        setNotesModel(NotesModelState::failed(*failure));
        co_return false;
    }
    setNotesModel(NotesModelState::ready());
    co_return true;
}

void EngineSupervisor::notesModelProgress(qint64 bytes, qint64 total)
{
    // A late report never overwrites the end of a download.
    if (!m_notesModel.is(NotesModelState::Kind::Downloading) && !m_notesModel.is(NotesModelState::Kind::Missing))
        return;
    setNotesModel(bytes < total ? NotesModelState::downloading(bytes) : NotesModelState::verifying());
}

} // namespace kolvi
