/*
 * Builds a meeting library in a temporary folder for tests and opens a store on it. Meetings,
 * their audio and archived versions are written through the repository, so a test adds them first
 * and then opens the store on the same root.
 */
#include "LibraryFixture.h"

#include "MeetingFixtures.h"
#include "WavFixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace kolvi::testing {

LibraryFixture::LibraryFixture()
{
    EXPECT_TRUE(m_temp.isValid());
}

TranscriptTurn LibraryFixture::turn(int n, double start, const QString &speaker, const QString &text,
                                    std::optional<QString> edited)
{
    TranscriptTurn t(fixtures::fixedUuid(n), start, start + 4, speaker, text);
    t.editedText = std::move(edited);
    return t;
}

Meeting LibraryFixture::add(Meeting meeting)
{
    // Replaces whatever time the meeting had: each one added is 60 seconds later than the one
    // before, so creation times follow the order of the calls.
    meeting.createdAt = Timestamp(m_nextCreated);
    m_nextCreated += 60;
    repository().save(meeting);
    return meeting;
}

QString LibraryFixture::addAudio(Meeting &meeting, double seconds, const QString &name)
{
    // Rounding to whole samples before doubling keeps the byte count even: 0.5 seconds gives 8000
    // samples and 16000 bytes.
    const auto bytes = static_cast<quint32>(std::llround(seconds * 16000) * 2);
    // Opening a file for writing doesn't create its folder.
    QDir().mkpath(repository().directory(meeting.id));
    const QString path = repository().directory(meeting.id) + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(fixtures::wavHeader(bytes));
    file.write(QByteArray(static_cast<qsizetype>(bytes), '\0'));
    // The caller's meeting is changed too, so a later save of it keeps the audio name.
    meeting.audioFilename = name;
    repository().save(meeting);
    return path;
}

void LibraryFixture::addVersion(const Meeting &meeting)
{
    repository().archiveBeforeTranscription(meeting);
}

std::unique_ptr<MeetingStore> LibraryFixture::openStore() const
{
    MeetingStore::Options options;
    options.storageRoot = root();
    // A fixed clock makes whatever the store derives from the current time the same on every run.
    options.now = [] { return Timestamp(800'000'000.0); };
    return std::make_unique<MeetingStore>(std::move(options));
}

} // namespace kolvi::testing
