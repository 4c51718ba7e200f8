#include "store/MeetingStore.h"

#include "AppPaths.h"
#include "audio/DurableWAV.h"
#include "files/FileSystem.h"
#include "library/LibraryOpening.h"
#include "records/MeetingStatus.h"
#include "speech/SpeechFailure.h"
#include "store/StoreTexts.h"

#include <utility>

namespace kolvi {
namespace {

// The files a recording leaves behind, by the audio file name the meeting
// records: a meeting recording has its two tracks beside the mix.
QStringList filesToRepair(const std::optional<QString> &audioFilename)
{
    if (audioFilename == QStringLiteral("meeting.wav"))
        return {QStringLiteral("meeting.wav"), QStringLiteral("microphone.wav"), QStringLiteral("system.wav")};
    if (audioFilename == QStringLiteral("microphone.wav"))
        return {QStringLiteral("microphone.wav")};
    return {};
}

} // namespace

// Start-up: open the library, load every readable record, remove the
// temporary files of saves stopped halfway, make the library the user's
// alone, mark meetings left in the middle of an operation as interrupted
// (repairing their audio), select the first meeting, erase Recently deleted
// items older than 30 days and list the rest.
// Failures end in error(); the store then works in memory.
void MeetingStore::openLibrary()
{
    try {
        std::optional<QString> folder = m_options.storageRoot;
        if (!folder)
            folder = AppPaths::defaultLibraryFolder();
        if (!folder)
            throw SpeechFailure(QStringLiteral("The user's data folder is unavailable."));
        m_repository.emplace(*folder);
        // The program may have started reading this library already.
        std::shared_ptr<LibraryOpening> opening = std::exchange(m_options.opening, nullptr);
        MeetingRepository::LoadResult loaded = opening && opening->root() == m_repository->root()
            ? opening->take()
            : m_repository->loadForUse();

        m_meetings = std::move(loaded.meetings);
        Q_EMIT meetingsChanged();
        QString report;
        if (!loaded.unreadable.isEmpty())
            report = QString::number(loaded.unreadable.size())
                + QStringLiteral(" meeting record(s) could not be read. Their files have been preserved in meeting storage.");

        QStringList repairFailures;
        recoverInterrupted(repairFailures);
        if (!repairFailures.isEmpty()) {
            const QString repair =
                QStringLiteral("Some interrupted audio could not be repaired automatically. Existing files were preserved: ")
                + repairFailures.join(QStringLiteral("; "));
            report = report.isEmpty() ? repair : report + u'\n' + repair;
        }
        if (!report.isEmpty())
            setError(report);

        setSelectedID(m_meetings.isEmpty() ? std::nullopt : std::optional<QUuid>(m_meetings.first().id));
        m_repository->eraseExpired(m_options.now(), MeetingRepository::deletedRetention);
        reloadDeleted();
    } catch (const Failure &failure) {
        setError(QStringLiteral("Could not open meeting storage: ") + failure.message());
    }
    setLibrarySelection(m_selectedID ? QSet<QUuid>{*m_selectedID} : QSet<QUuid>{});
}

void MeetingStore::recoverInterrupted(QStringList &repairFailures)
{
    for (qsizetype i = 0; i < m_meetings.size(); ++i) {
        // Looked at without writing: a list shared with a reader (the
        // search index takes it) is copied only for a meeting to mark.
        if (!MeetingStatus::inProgress.contains(std::as_const(m_meetings)[i].status))
            continue;
        Meeting &meeting = m_meetings[i];
        const QString folder = m_repository->directory(meeting.id);
        for (const QString &file : filesToRepair(meeting.audioFilename)) {
            const QString path = folder + u'/' + file;
            if (!FileSystem::exists(path)) {
                repairFailures.append(meeting.title + QStringLiteral(": missing ") + file);
                continue;
            }
            try {
                DurableWAV::repair(path);
            } catch (const Failure &) {
                repairFailures.append(meeting.title + QStringLiteral(": ") + file);
            }
        }
        meeting.status = MeetingStatus::interrupted;
        const QUuid id = meeting.id;
        changed(id);
        persist(id);
    }
}

// --- persistence -------------------------------------------------------------

Meeting MeetingStore::create(const QString &title)
{
    if (!m_repository)
        throw SpeechFailure(StoreTexts::storageUnavailable());
    Meeting meeting(title);
    m_repository->save(meeting);
    m_meetings.prepend(meeting);
    Q_EMIT meetingsChanged();
    setSelectedID(meeting.id);
    return meeting;
}

void MeetingStore::persist(const QUuid &id)
{
    const Meeting *found = meeting(id);
    if (!found)
        return;
    if (!m_repository) {
        setSaveFailure(id, StoreTexts::storageUnavailable());
        return;
    }
    try {
        m_repository->save(*found);
        setSaveFailure(id, std::nullopt);
    } catch (const Failure &failure) {
        setSaveFailure(id, failure.message());
    } catch (const std::exception &failure) {
        // Never thrown by design; kept from escaping a call that never throws.
        setSaveFailure(id, QString::fromUtf8(failure.what()));
    }
}

bool MeetingStore::retrySaving()
{
    const QList<QUuid> failed = m_saveFailures.keys();
    for (const QUuid &id : failed)
        persist(id);
    // Deleted meetings whose latest edits are still only in memory.
    for (const QUuid &id : m_unsavedDeleted.keys())
        placeUnsavedDeleted(id);
    return m_saveFailures.isEmpty();
}

bool MeetingStore::placeUnsavedDeleted(const QUuid &id)
{
    const auto unsaved = m_unsavedDeleted.constFind(id);
    if (unsaved == m_unsavedDeleted.cend())
        return true;
    if (!saveDeleted(*unsaved))
        return false;
    m_unsavedDeleted.remove(id);
    setSaveFailure(id, std::nullopt);
    return true;
}

bool MeetingStore::saveDeleted(const Meeting &meeting)
{
    try {
        m_repository->saveDeleted(meeting);
        return true;
    } catch (const Failure &) {
        return false;
    }
}

} // namespace kolvi
