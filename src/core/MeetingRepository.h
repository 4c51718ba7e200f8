#pragma once

#include "Meeting.h"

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

    const QString &root() const { return m_root; }
    QString directory(const QUuid &id) const;

    // Writes the record as "meeting.json" in its folder (created when
    // missing), pretty-printed with sorted keys, atomically. Throws
    // EncodingFailure or FileFailure; the earlier file then stays as it was.
    void save(const Meeting &meeting) const;

    // Every readable record, newest first (equal times keep the folder
    // order), and the names of the folders whose record could not be read.
    // Nothing is moved or repaired. Throws FileFailure only when the root
    // cannot be listed.
    LoadResult loadRecovering() const;

    // Every record, or the reading error of the first unreadable one.
    QList<Meeting> load() const;

    // Keeps the given record, as it is in memory, as a new saved version in
    // the meeting's "history" folder under a fresh upper-case UUID name.
    void archiveBeforeTranscription(const Meeting &meeting) const;

    static QByteArray encode(const Meeting &meeting);
    static Meeting decode(QByteArrayView json);

    static inline const QString recordFileName = QStringLiteral("meeting.json");
    static inline const QString historyFolderName = QStringLiteral("history");

private:
    QString m_root;
};

} // namespace kolvi
