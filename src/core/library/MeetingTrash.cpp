#include "library/MeetingTrash.h"

#include "base/Uuid.h"
#include "files/FileSystem.h"
#include "json/JsonRecord.h"
#include "library/MeetingRepository.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace kolvi {
namespace {

using Kind = FileSystem::EntryStatus::Kind;

const QString markerFileName = QStringLiteral("deleted.json");

QString sentence(MeetingTrashError::Kind kind)
{
    switch (kind) {
    case MeetingTrashError::Kind::NotFound:
        return QStringLiteral("This meeting's files could not be found.");
    case MeetingTrashError::Kind::AlreadyInLibrary:
        return QStringLiteral("A meeting with the same identity is already in the library.");
    case MeetingTrashError::Kind::AlreadyDeleted:
        return QStringLiteral("This meeting is already in Recently deleted.");
    }
    return {};
}

[[noreturn]] void refuse(MeetingTrashError::Kind kind)
{
    throw MeetingTrashError(kind);
}

// The marker "deleted.json": when the folder was moved to Recently deleted.
struct DeletionRecord {
    Timestamp deletedAt;

    void toJson(JsonWriter &writer) const;
    static DeletionRecord fromJson(const JsonObject &object);
};

constexpr auto deletionFields = std::tuple{json::field("deletedAt", &DeletionRecord::deletedAt)};

void DeletionRecord::toJson(JsonWriter &writer) const
{
    json::write(writer, *this, deletionFields);
}

DeletionRecord DeletionRecord::fromJson(const JsonObject &object)
{
    return json::read<DeletionRecord>(object, deletionFields);
}

void writeMarker(Timestamp at, const QString &folder)
{
    FileSystem::writePrivately(folder + u'/' + markerFileName,
                                JsonWriter::encode(DeletionRecord{at}, JsonWriter::Style::Compact));
}

bool isFolder(const QString &path)
{
    return FileSystem::linkStatus(path).kind == Kind::Directory;
}

// The record in a meeting folder, when it can be read.
std::optional<Meeting> readableRecord(const QString &folder)
{
    try {
        return MeetingRepository::decode(FileSystem::readFile(folder + u'/' + MeetingRepository::recordFileName));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// A folder named for one meeting must not hold another meeting's record:
// acting on it would move or erase the wrong meeting. A record that cannot be
// read is no evidence either way.
bool holdsAnotherMeeting(const QString &folder, const QUuid &id)
{
    const std::optional<Meeting> record = readableRecord(folder);
    return record && record->id != id;
}

// A listed deleted meeting and the folder it was read from: erasing acts on
// that folder, never on one worked out again from the record's id.
struct FoundItem {
    DeletedMeeting entry;
    QString folder;
};

std::vector<FoundItem> listDeleted(const MeetingRepository &repository, Timestamp now)
{
    const QString root = repository.deletedRoot();
    QStringList names;
    try {
        names = FileSystem::entryNames(root);
    } catch (const std::exception &) {
        return {};
    }
    std::vector<FoundItem> items;
    for (const QString &name : names) {
        const QString folder = root + u'/' + name;
        try {
            // A link could lead anywhere; only real folders are meetings.
            if (!isFolder(folder))
                continue;
        } catch (const std::exception &) {
            continue;
        }
        std::optional<Meeting> meeting = readableRecord(folder);
        // A folder whose name is not its record's id (copied or renamed by
        // hand) is left out and left alone: every listed meeting is then
        // exactly the folder named by its id, so no id from one folder's
        // record can lead to acting on another folder.
        if (!meeting || name != uuidText(meeting->id))
            continue;
        Timestamp deletedAt = now;
        try {
            deletedAt = decodeJson<DeletionRecord>(FileSystem::readFile(folder + u'/' + markerFileName)).deletedAt;
        } catch (const std::exception &) {
            // No readable marker: the retention period starts now.
            try {
                writeMarker(now, folder);
            } catch (const std::exception &) {
            }
        }
        items.push_back({DeletedMeeting{std::move(*meeting), deletedAt}, folder});
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const FoundItem &a, const FoundItem &b) { return a.entry.deletedAt > b.entry.deletedAt; });
    return items;
}

// Erases a deleted meeting's folder found at `folder`. A link there is
// removed itself, and links inside are never followed.
void eraseFolder(const QString &folder, const QUuid &id)
{
    if (isFolder(folder) && holdsAnotherMeeting(folder, id))
        refuse(MeetingTrashError::Kind::NotFound);
    FileSystem::removeTree(folder);
}

} // namespace

MeetingTrashError::MeetingTrashError(Kind kind)
    : Failure(sentence(kind))
    , m_kind(kind)
{
}

QString MeetingRepository::deletedRoot() const
{
    return QDir::cleanPath(QFileInfo(m_root).path() + QStringLiteral("/deleted-meetings"));
}

QString MeetingRepository::deletedDirectory(const QUuid &id) const
{
    return deletedRoot() + u'/' + uuidText(id);
}

void MeetingRepository::moveToDeleted(const QUuid &id, Timestamp at) const
{
    const QString source = directory(id);
    const QString destination = deletedDirectory(id);
    if (!isFolder(source) || holdsAnotherMeeting(source, id))
        refuse(MeetingTrashError::Kind::NotFound);
    if (FileSystem::linkStatus(destination).kind != Kind::Missing)
        refuse(MeetingTrashError::Kind::AlreadyDeleted);
    FileSystem::createDirectories(deletedRoot(), FileSystem::Access::OwnerOnly);
    FileSystem::move(source, destination);
    try {
        writeMarker(at, destination);
    } catch (...) {
        // Put the meeting back; should that fail too, it stays deleted
        // without a marker and is given one when next listed.
        try {
            FileSystem::move(destination, source);
        } catch (const std::exception &) {
        }
        throw;
    }
}

void MeetingRepository::saveDeleted(const Meeting &meeting) const
{
    const QString folder = deletedDirectory(meeting.id);
    if (!isFolder(folder) || holdsAnotherMeeting(folder, meeting.id))
        refuse(MeetingTrashError::Kind::NotFound);
    FileSystem::writePrivately(folder + u'/' + recordFileName, encode(meeting));
}

Meeting MeetingRepository::restoreDeleted(const QUuid &id) const
{
    const QString source = deletedDirectory(id);
    const QString target = directory(id);
    if (!isFolder(source))
        refuse(MeetingTrashError::Kind::NotFound);
    if (FileSystem::linkStatus(target).kind != Kind::Missing)
        refuse(MeetingTrashError::Kind::AlreadyInLibrary);
    Meeting meeting = decode(FileSystem::readFile(source + u'/' + recordFileName));
    // Another meeting's record under this name would land in the library
    // under the wrong folder, where saving it could overwrite that meeting.
    if (meeting.id != id)
        refuse(MeetingTrashError::Kind::NotFound);
    FileSystem::move(source, target);
    // A marker left behind is harmless: nothing in the library reads it.
    QFile::remove(target + u'/' + markerFileName);
    return meeting;
}

void MeetingRepository::eraseDeleted(const QUuid &id) const
{
    const QString folder = deletedDirectory(id);
    if (FileSystem::linkStatus(folder).kind == Kind::Missing)
        refuse(MeetingTrashError::Kind::NotFound);
    eraseFolder(folder, id);
}

QList<DeletedMeeting> MeetingRepository::loadDeleted(Timestamp now) const
{
    QList<DeletedMeeting> list;
    for (FoundItem &item : listDeleted(*this, now))
        list.append(std::move(item.entry));
    return list;
}

QList<QUuid> MeetingRepository::eraseExpired(Timestamp now, double retention) const
{
    QList<QUuid> erased;
    for (const FoundItem &item : listDeleted(*this, now)) {
        if (!(item.entry.erasesAt(retention) <= now))
            continue;
        try {
            eraseFolder(item.folder, item.entry.id());
            erased.append(item.entry.id());
        } catch (const std::exception &) {
            // Stays, and is tried again next time.
        }
    }
    return erased;
}

} // namespace kolvi
