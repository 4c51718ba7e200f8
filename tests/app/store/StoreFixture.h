#pragma once

#include "EventLoopWait.h"
#include "TestFiles.h"
#include "files/FileSystem.h"
#include "library/MeetingRepository.h"
#include "store/MeetingStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kolvi::testing {

// A temporary folder with a library in "library" (the store's storage root)
// that tests fill before opening a store on it.
class StoreFixture : public ::testing::Test {
protected:
    QTemporaryDir temp;
    Timestamp now = Timestamp(800'000'000.0);

    QString root() const { return temp.path() + QStringLiteral("/library"); }
    MeetingRepository repository() const { return MeetingRepository(root()); }

    // A saved meeting with a title and creation time.
    Meeting saved(const QString &title, double createdAt, const QString &status = QStringLiteral("Ready"))
    {
        Meeting meeting(title);
        meeting.createdAt = Timestamp(createdAt);
        meeting.status = status;
        repository().save(meeting);
        return meeting;
    }

    std::unique_ptr<MeetingStore> open()
    {
        MeetingStore::Options options;
        options.storageRoot = root();
        options.now = [this] { return now; };
        return std::make_unique<MeetingStore>(std::move(options));
    }

    // A store's options for drafting notes through a notes server at
    // `notesServer` (a stand-in), with its service key written beside the
    // library and no speech engine.
    MeetingStore::Options notesOptions(const QUrl &notesServer)
    {
        MeetingStore::Options options;
        options.storageRoot = root();
        options.now = [this] { return now; };
        options.notesBaseURL = notesServer;
        options.notesKeyFile = temp.filePath(QStringLiteral("notes-service.key"));
        testfiles::writeFile(*options.notesKeyFile, "the-key\n");
        options.speechBaseURL = deadAddress();
        return options;
    }

    static QStringList titles(const MeetingStore &store)
    {
        QStringList list;
        for (const Meeting &m : store.meetings())
            list.append(m.title);
        return list;
    }

    // Makes every save of the meeting's record fail: a folder stands where
    // the file goes.
    void blockRecord(const QUuid &id) const
    {
        const QString record = repository().directory(id) + QStringLiteral("/meeting.json");
        QFile::remove(record);
        QDir().mkpath(record + QStringLiteral("/blocked"));
    }

    // The record as it is on disk now.
    Meeting onDisk(const QUuid &id) const
    {
        return MeetingRepository::decode(
            FileSystem::readFile(repository().directory(id) + QStringLiteral("/meeting.json")));
    }
};

} // namespace kolvi::testing
