#include "library/MeetingRepository.h"

#include "base/ParallelFor.h"
#include "base/Uuid.h"
#include "files/FileFailure.h"
#include "files/FileSystem.h"
#include "json/JsonReader.h"
#include "json/JsonWriter.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <future>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvi {
namespace {

QString withoutTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// A rough size of a record's JSON, so the writer's buffer rarely grows.
qsizetype expectedSize(const Meeting &meeting)
{
    qsizetype size = 1024 + meeting.notes.size() * 2 + meeting.importedContent.value_or(QString()).size() * 2;
    if (meeting.turns.isCompact()) {
        size += meeting.turns.size() * 200 + meeting.turns.recognisedUtf8().size();
    } else {
        for (const TranscriptTurn &turn : meeting.turns)
            size += 200 + turn.originalText.size() * 2;
    }
    if (meeting.generatedNotes)
        size += meeting.generatedNotes->sources.size() * 400 + meeting.generatedNotes->items.size() * 400;
    return size;
}

// Writes a record file atomically into `folder`, made first when missing,
// readable by the user alone. A failed write takes back the folders made for
// it, so nothing is left behind; folders that were there before are never
// touched.
void writeRecord(const QString &folder, const QString &fileName, const QByteArray &bytes)
{
    const QStringList made = FileSystem::createDirectories(folder, FileSystem::Access::OwnerOnly);
    try {
        FileSystem::writePrivately(folder + u'/' + fileName, bytes);
    } catch (...) {
        FileSystem::removeCreatedDirectories(made);
        throw;
    }
}

// The entries of a folder named as meeting folders are (an upper-case
// UUID); none when it cannot be listed.
QStringList meetingFolderNames(const QString &folder)
{
    QStringList names;
    try {
        for (const QString &entry : FileSystem::entryNames(folder)) {
            if (isCanonicalUuidText(entry))
                names.append(entry);
        }
    } catch (const FileFailure &) {
        return {};
    }
    return names;
}

using FileSystem::OwnEntry;

// The files the application keeps in a meeting's folder.
constexpr std::string_view ownFiles[] = {
    "meeting.json", "deleted.json", "capture-diagnostics.json",
    "meeting.wav",  "microphone.wav", "system.wav", "imported.wav",
};

bool isMeetingFolderName(std::string_view name)
{
    return isCanonicalUuidText(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
}

// What is the application's own in the library or Recently deleted (depth
// 0: the meeting folders), in a meeting's folder (depth 1) and in its
// "history" folder (depth 2).
OwnEntry ownEntry(int depth, std::string_view name)
{
    switch (depth) {
    case 0:
        return isMeetingFolderName(name) ? OwnEntry::Folder : OwnEntry::Other;
    case 1:
        if (name == "history")
            return OwnEntry::Folder;
        return std::find(std::begin(ownFiles), std::end(ownFiles), name) != std::end(ownFiles) ? OwnEntry::File
                                                                                              : OwnEntry::Other;
    case 2: {
        constexpr std::string_view extension = ".json";
        return name.ends_with(extension) && isMeetingFolderName(name.substr(0, name.size() - extension.size()))
            ? OwnEntry::File
            : OwnEntry::Other;
    }
    default:
        return OwnEntry::Other;
    }
}

} // namespace

QString MeetingRepository::normalizedRoot(const QString &root)
{
    return withoutTrailingSlash(QDir::cleanPath(root));
}

MeetingRepository::MeetingRepository(QString root)
    : m_root(normalizedRoot(root))
{
    // The library is the user's alone, and so is every folder made for it
    // (the application's own folder, a data folder that was missing):
    // Recently deleted lies beside it.
    FileSystem::createDirectories(m_root, FileSystem::Access::OwnerOnly);
}

QString MeetingRepository::directory(const QUuid &id) const
{
    return m_root + u'/' + uuidText(id);
}

QByteArray MeetingRepository::encode(const Meeting &meeting)
{
    return JsonWriter::encode(meeting, JsonWriter::Style::Pretty, expectedSize(meeting));
}

Meeting MeetingRepository::decode(QByteArrayView json)
{
    return decodeJson<Meeting>(json);
}

void MeetingRepository::save(const Meeting &meeting) const
{
    writeRecord(directory(meeting.id), recordFileName, encode(meeting));
}

MeetingRepository::LoadResult MeetingRepository::loadRecovering() const
{
    const QStringList entries = FileSystem::entryNames(m_root);

    // One slot per entry, filled by whichever worker reads it; each slot has
    // exactly one writer, and the slots are read only after every worker
    // has finished, so the outcome never depends on which finishes first.
    // An entry without a record (a stray file, another folder) is looked at
    // by its worker too, and left out.
    enum class Kind : char { NoRecord, Read, Unreadable };
    std::vector<Kind> kinds(static_cast<std::size_t>(entries.size()), Kind::NoRecord);
    std::vector<std::optional<Meeting>> decoded(static_cast<std::size_t>(entries.size()));
    struct Scratch {
        JsonParser parser;
        std::vector<char> buffer;
    };
    const int threads = usableProcessorCount();
    std::vector<Scratch> scratch(static_cast<std::size_t>(threads));
    parallelFor(entries.size(), threads, [&](int worker, qsizetype i) {
        const QString path = m_root + u'/' + entries[i] + u'/' + recordFileName;
        if (!FileSystem::exists(path))
            return;
        Scratch &own = scratch[static_cast<std::size_t>(worker)];
        kinds[static_cast<std::size_t>(i)] = Kind::Unreadable;
        try {
            const std::size_t length = FileSystem::readFile(path, own.buffer, JsonParser::paddingBytes());
            decoded[static_cast<std::size_t>(i)] = own.parser.parsePadded(own.buffer.data(), length).to<Meeting>();
            kinds[static_cast<std::size_t>(i)] = Kind::Read;
        } catch (const std::exception &) {
            // Unreadable for whatever reason (also a record too large for
            // memory): reported by name below.
        }
    });

    LoadResult result;
    std::vector<std::size_t> read;
    read.reserve(decoded.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (kinds[static_cast<std::size_t>(i)] == Kind::Read)
            read.push_back(static_cast<std::size_t>(i));
        else if (kinds[static_cast<std::size_t>(i)] == Kind::Unreadable)
            result.unreadable.append(entries[i]);
    }
    // Newest first; equal times keep the listing order. The meetings are
    // moved once, in that order.
    std::stable_sort(read.begin(), read.end(),
                     [&decoded](std::size_t a, std::size_t b) { return decoded[a]->createdAt > decoded[b]->createdAt; });
    result.meetings.reserve(qsizetype(read.size()));
    for (const std::size_t i : read)
        result.meetings.append(std::move(*decoded[i]));
    return result;
}

QList<Meeting> MeetingRepository::load() const
{
    LoadResult result = loadRecovering();
    if (!result.unreadable.isEmpty()) {
        const QString path = m_root + u'/' + result.unreadable.first() + u'/' + recordFileName;
        decode(FileSystem::readFile(path)); // throws this record's own error
    }
    return std::move(result.meetings);
}

MeetingRepository::LoadResult MeetingRepository::loadForUse() const
{
    // The tidying touches no record, so it runs while the records are read
    // (it is mostly waiting on the file system); its failure is thrown
    // once the reading is over, as before.
    std::future<void> tidying = std::async(std::launch::async, [this] {
        // Saves stopped halfway by a crash or a kill left temporary files
        // beside the records; nothing else removes them.
        removeAbandonedTemporaryFiles();
        // A library written before it was kept private, or opened up by
        // hand, is the user's alone again.
        restrictToOwner();
    });
    LoadResult result = loadRecovering();
    tidying.get();
    return result;
}

void MeetingRepository::archiveBeforeTranscription(const Meeting &meeting) const
{
    writeRecord(directory(meeting.id) + u'/' + historyFolderName, uuidText(newUuid()) + QStringLiteral(".json"),
                encode(meeting));
}

void MeetingRepository::removeAbandonedTemporaryFiles() const
{
    const QStringList folders = meetingFolderNames(m_root); // none when the library cannot be listed
    const QStringList subfolders{historyFolderName};
    parallelFor(folders.size(), usableProcessorCount(), [&](int, qsizetype i) {
        FileSystem::removeAbandonedTemporaryFiles(m_root + u'/' + folders[i], subfolders);
    });
}

void MeetingRepository::restrictToOwner() const
{
    for (const QString &place : {m_root, deletedRoot()}) {
        // The library is wherever its links lead, as for every other use.
        const QString folder = QFileInfo(place).canonicalFilePath();
        if (folder.isEmpty())
            continue; // not there (Recently deleted before the first deletion)
        // One look at each meeting folder that is private already.
        FileSystem::restrictToOwner(folder, ownEntry);
    }
}

} // namespace kolvi
