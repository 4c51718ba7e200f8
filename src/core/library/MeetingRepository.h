#pragma once

#include "library/MeetingHistory.h"
#include "library/MeetingTrash.h"
#include "records/Meeting.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace kolvi {

// The library on disk: one folder per meeting, named by its upper-case UUID,
// holding "meeting.json", a "history" folder of saved versions, and the audio.
// Every file operation on records goes through here. The repository holds
// nothing but its root folder; copies are interchangeable and it may be used
// from any thread.
class MeetingRepository {
public:
    struct LoadResult {
        QList<Meeting> meetings;  // newest first
        QStringList unreadable;   // folder names of records that could not be read
    };

    // Creates the root folder with its parents when missing. Throws FileFailure.
    explicit MeetingRepository(QString root);

    // The root as a repository made on `root` names it (cleaned, without a
    // trailing slash).
    static QString normalizedRoot(const QString &root);

    const QString &root() const { return m_root; }
    QString directory(const QUuid &id) const;

    // Writes the record as "meeting.json" in its folder (created when
    // missing), pretty-printed with sorted keys, atomically. Throws
    // EncodingFailure or FileFailure; the earlier file then stays as it was
    // and no folder made for the save is left behind.
    void save(const Meeting &meeting) const;

    // Every readable record, newest first (equal times keep the folder
    // order), and the names of the folders whose record could not be read.
    // Nothing is moved or repaired. Throws FileFailure only when the root
    // cannot be listed.
    LoadResult loadRecovering() const;

    // Every record, or the reading error of the first unreadable one.
    QList<Meeting> load() const;

    // The library made ready for the program's use: loadRecovering(), then
    // removeAbandonedTemporaryFiles() and restrictToOwner(). Only for the
    // process that holds the library (the single-instance lock). Throws as
    // loadRecovering().
    LoadResult loadForUse() const;

    // Keeps the given record, as it is in memory, as a new saved version in
    // the meeting's "history" folder under a fresh upper-case UUID name.
    // Throws like save(); then no version file and no folder made for it is
    // left behind.
    void archiveBeforeTranscription(const Meeting &meeting) const;

    // Removes the temporary files that a save stopped halfway (a crash, a
    // kill) left in the meeting folders and their "history" folders
    // (FileSystem::removeAbandonedTemporaryFiles()). Meeting folders are the
    // entries of the root named by an upper-case UUID; nothing else is
    // looked at, and no link is followed. Never fails: what cannot be
    // listed or removed stays.
    void removeAbandonedTemporaryFiles() const;

    // Makes a library that others could read the user's alone again, as
    // everything the repository and the recorders write is from the start:
    // takes group and other access away from the library folder, the
    // Recently deleted folder, their meeting folders (named by an upper-case
    // UUID), the "history" folders and the files the application keeps
    // there (records, saved versions, markers, audio, capture diagnostics).
    // A folder that keeps others out already is not gone into. The library
    // and Recently deleted folders are taken where their links lead; below
    // them no link is followed (FileSystem::restrictToOwner()) and nothing
    // else is changed. Never fails: what cannot be changed stays.
    void restrictToOwner() const;

    // Saved versions (MeetingHistory.cpp) ---------------------------------

    // The meeting's readable versions, newest first (equal times by version
    // name), and the number of files named like a version that could not be
    // read or belong to another meeting. Throws MeetingHistoryError
    // (InvalidLocation) when the meeting's folder or its "history" folder is
    // a symbolic link, or FileFailure when the folder cannot be listed.
    MeetingHistory history(const QUuid &meetingID) const;

    // Restores the chosen parts of a version into the meeting's record on
    // disk, after checking that neither the record nor the version changed
    // since `expectedCurrent` and `entry` were read. The replaced record is
    // kept as a new version first. Returns the saved record. Throws
    // MeetingHistoryError, or the file or JSON failure; nothing is written
    // unless every check passed, and only a failed final save leaves the
    // extra version behind.
    Meeting restore(const MeetingHistoryEntry &entry, const MeetingRestoreOptions &options,
                    const Meeting &expectedCurrent) const;

    // Recently deleted (MeetingTrash.cpp) ----------------------------------

    // How long a deleted meeting is kept: 30 days.
    static constexpr double deletedRetention = 2'592'000;

    // "deleted-meetings" beside the library folder, and a meeting's folder in it.
    QString deletedRoot() const;
    QString deletedDirectory(const QUuid &id) const;

    // Moves the meeting's folder, whole, into the deleted folder (a rename,
    // never a copy) and marks it with the deletion time. Throws
    // MeetingTrashError or the file failure; the folder is then back where it
    // was. NotFound also when the folder is a symbolic link or holds a
    // readable record of another meeting.
    void moveToDeleted(const QUuid &id, Timestamp at) const;

    // Writes the record into the meeting's folder in Recently deleted, which
    // must be there: edits that could not reach the library before the
    // deletion stay with the meeting. Throws MeetingTrashError (NotFound) or
    // the write's own failure.
    void saveDeleted(const Meeting &meeting) const;

    // Moves a deleted meeting's folder back into the library and returns its
    // record. Throws MeetingTrashError or the file or JSON failure; nothing
    // has moved then. NotFound also when the deleted entry is a symbolic link
    // or its record belongs to another meeting.
    Meeting restoreDeleted(const QUuid &id) const;

    // Erases a deleted meeting's folder with everything in it; an entry that
    // is a symbolic link is removed itself, never what it points to. Throws
    // MeetingTrashError (NotFound also when the folder holds a readable
    // record of another meeting) or FileFailure.
    void eraseDeleted(const QUuid &id) const;

    // The deleted meetings, latest deletion first (equal times keep the
    // folder order). A folder without a readable "deleted.json" is dated
    // `now` and given a marker. Never fails: what cannot be read, symbolic
    // links, and folders whose name is not their record's id are left out and
    // left alone.
    QList<DeletedMeeting> loadDeleted(Timestamp now) const;

    // Erases every listed deleted meeting whose deletion time plus
    // `retention` is at or before `now`, each in the folder it was listed
    // from; returns their ids. Never fails: what cannot be erased stays for
    // the next time.
    QList<QUuid> eraseExpired(Timestamp now, double retention) const;

    static QByteArray encode(const Meeting &meeting);
    static Meeting decode(QByteArrayView json);

    static inline const QString recordFileName = QStringLiteral("meeting.json");
    static inline const QString historyFolderName = QStringLiteral("history");

private:
    QString m_root;
};

} // namespace kolvi
