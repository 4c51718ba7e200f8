#include "library/MeetingHistory.h"

#include "base/Uuid.h"
#include "files/FileFailure.h"
#include "files/FileSystem.h"
#include "json/JsonWriter.h"
#include "library/MeetingRepository.h"
#include "records/MeetingStatus.h"
#include "text/TextEquality.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

namespace kolvi {
namespace {

using Kind = FileSystem::EntryStatus::Kind;

QString sentence(MeetingHistoryError::Kind kind)
{
    switch (kind) {
    case MeetingHistoryError::Kind::WrongMeeting:
        return QStringLiteral("This version belongs to a different meeting.");
    case MeetingHistoryError::Kind::InvalidLocation:
        return QStringLiteral("This version is not a regular file in this meeting's history folder.");
    case MeetingHistoryError::Kind::Changed:
        return QStringLiteral("The meeting or saved version changed after this preview opened. "
                              "Close history and open it again before restoring.");
    case MeetingHistoryError::Kind::NoSelection:
        return QStringLiteral("Choose at least one type of content to restore.");
    case MeetingHistoryError::Kind::DifferentAudio:
        return QStringLiteral("This transcript belonged to a different audio attachment and cannot replace the "
                              "current transcript.");
    }
    return {};
}

[[noreturn]] void refuse(MeetingHistoryError::Kind kind)
{
    throw MeetingHistoryError(kind);
}

struct RecordFile {
    Meeting meeting;
    Timestamp modified;
};

// Reads a record that must be a regular file of its own: a symbolic link, a
// folder or anything else at `path` is refused, and the link check is made
// again when the file is opened, so a link put there meanwhile is not
// followed either.
RecordFile readUnlinkedRecord(const QString &path)
{
    const FileSystem::EntryStatus status = FileSystem::linkStatus(path);
    if (status.kind == Kind::Missing)
        throw FileFailure(FileFailure::Operation::Read, path, ENOENT);
    if (status.kind != Kind::RegularFile)
        refuse(MeetingHistoryError::Kind::InvalidLocation);
    QByteArray bytes;
    try {
        bytes = FileSystem::readFileNotFollowingLinks(path);
    } catch (const FileFailure &failure) {
        if (failure.errorNumber() == ELOOP)
            refuse(MeetingHistoryError::Kind::InvalidLocation);
        throw;
    }
    return {MeetingRepository::decode(bytes), status.modified};
}

// The meeting's "history" folder, reached from the library folder with its
// own links resolved (a library reached through a link is fine), after
// checking that neither the meeting's folder nor its history folder is a
// symbolic link, which could lead outside the library. A folder that does not
// exist passes.
QString checkedHistoryDirectory(const MeetingRepository &repository, const QUuid &meetingID)
{
    const QString canonicalRoot = QFileInfo(repository.root()).canonicalFilePath();
    const QString meetingFolder =
        (canonicalRoot.isEmpty() ? repository.root() : canonicalRoot) + u'/' + uuidText(meetingID);
    const QString historyFolder = meetingFolder + u'/' + MeetingRepository::historyFolderName;
    for (const QString &folder : {meetingFolder, historyFolder}) {
        if (FileSystem::linkStatus(folder).kind == Kind::SymbolicLink)
            refuse(MeetingHistoryError::Kind::InvalidLocation);
    }
    return historyFolder;
}

// One version file of an already checked history folder, with every check.
MeetingHistoryEntry readHistoryEntry(const QString &historyFolder, const QUuid &id, const QUuid &meetingID)
{
    RecordFile version = readUnlinkedRecord(historyFolder + u'/' + uuidText(id) + QStringLiteral(".json"));
    if (version.meeting.id != meetingID)
        refuse(MeetingHistoryError::Kind::WrongMeeting);
    return {id, version.modified, std::move(version.meeting)};
}

// The name of a history item before ".json", or nothing when the item does
// not end in exactly ".json" (a hidden name like ".json" has no extension).
std::optional<QString> versionBaseName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || QStringView(name).sliced(dot + 1) != u"json")
        return std::nullopt;
    return name.left(dot);
}

} // namespace

MeetingHistoryError::MeetingHistoryError(Kind kind)
    : Failure(sentence(kind))
    , m_kind(kind)
{
}

QString MeetingRestoration::revision(const Meeting &meeting)
{
    const QByteArray json = JsonWriter::encode(meeting, JsonWriter::Style::Compact);
    return QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Sha256).toHex());
}

Meeting MeetingRestoration::preview(const Meeting &current, const Meeting &archived,
                                    const MeetingRestoreOptions &options)
{
    if (current.id != archived.id)
        refuse(MeetingHistoryError::Kind::WrongMeeting);
    Meeting result = current;
    if (options.transcript) {
        // An empty transcript fits any audio; words timed against other audio
        // would point at the wrong moments.
        if (!archived.turns.isEmpty() && !textEquals(current.audioFilename, archived.audioFilename))
            refuse(MeetingHistoryError::Kind::DifferentAudio);
        result.turns = archived.turns;
        result.speakerNames = archived.speakerNames;
        result.status = MeetingStatus::transcriptRestored;
    } else if (options.isEmpty()) {
        refuse(MeetingHistoryError::Kind::NoSelection);
    }
    if (options.personalNotes)
        result.notes = archived.notes;
    if (options.generatedNotes)
        result.generatedNotes = archived.generatedNotes;
    return result;
}

MeetingHistory MeetingRepository::history(const QUuid &meetingID) const
{
    const QString folder = checkedHistoryDirectory(*this, meetingID);
    MeetingHistory result;
    if (FileSystem::linkStatus(folder).kind == Kind::Missing)
        return result;
    for (const QString &name : FileSystem::entryNames(folder)) {
        const std::optional<QString> base = versionBaseName(name);
        if (!base)
            continue;
        // Only the exact upper-case form names a version; anything else
        // ending in ".json" is counted, never guessed at.
        const std::optional<QUuid> id = parseUuid(*base);
        if (!id || !isCanonicalUuidText(*base)) {
            ++result.unreadable;
            continue;
        }
        try {
            result.entries.append(readHistoryEntry(folder, *id, meetingID));
        } catch (const std::exception &) {
            ++result.unreadable;
        }
    }
    std::stable_sort(result.entries.begin(), result.entries.end(),
                     [](const MeetingHistoryEntry &a, const MeetingHistoryEntry &b) {
                         if (a.archivedAt != b.archivedAt)
                             return a.archivedAt > b.archivedAt;
                         return uuidText(a.id) < uuidText(b.id);
                     });
    return result;
}

Meeting MeetingRepository::restore(const MeetingHistoryEntry &entry, const MeetingRestoreOptions &options,
                                   const Meeting &expectedCurrent) const
{
    using MeetingRestoration::revision;
    if (entry.meeting.id != expectedCurrent.id)
        refuse(MeetingHistoryError::Kind::WrongMeeting);
    const MeetingHistoryEntry version =
        readHistoryEntry(checkedHistoryDirectory(*this, expectedCurrent.id), entry.id, expectedCurrent.id);
    const Meeting onDisk = readUnlinkedRecord(directory(expectedCurrent.id) + u'/' + recordFileName).meeting;

    // What the caller previewed must be what is on disk, both sides.
    if (revision(onDisk) != revision(expectedCurrent) || revision(version.meeting) != revision(entry.meeting))
        refuse(MeetingHistoryError::Kind::Changed);

    Meeting result = MeetingRestoration::preview(onDisk, version.meeting, options);
    archiveBeforeTranscription(onDisk);
    save(result);
    return result;
}

} // namespace kolvi
