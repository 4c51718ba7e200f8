#pragma once

#include "store/StoreFixture.h"
#include "WavFixtures.h"

#include <QFile>

#include <vector>

namespace kolvi::testing {

// A temporary library of meetings for the display caches: meetings with a
// title and turns of given words, and WAV files of a known length in their
// folders, saved before a store opens the library.
class LibraryFixture : public StoreFixture {
protected:
    // A saved meeting titled `title` whose turns say `words`, one turn each,
    // a second apart, spoken in turn by "Speaker 1" and "Speaker 2".
    Meeting withTurns(const QString &title, const QStringList &words, double createdAt)
    {
        Meeting meeting(title);
        meeting.createdAt = Timestamp(createdAt);
        meeting.status = QStringLiteral("Audio saved \u00B7 live transcript");
        for (qsizetype i = 0; i < words.size(); ++i)
            meeting.turns.append(TranscriptTurn(QUuid::createUuid(), double(i), double(i) + 1.0,
                                                QStringLiteral("Speaker %1").arg(i % 2 + 1), words[i]));
        repository().save(meeting);
        return meeting;
    }

    // Writes a 16 kHz mono WAV file of `seconds` (whole frames) as the
    // meeting's audio and saves the meeting naming it.
    void attachAudio(Meeting &meeting, double seconds, const QString &name = QStringLiteral("meeting.wav"))
    {
        const auto frames = quint32(seconds * 16000.0 + 0.5);
        QFile file(repository().directory(meeting.id) + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(fixtures::wavHeader(frames * 2));
        file.write(QByteArray(qsizetype(frames) * 2, '\0'));
        file.close();
        meeting.audioFilename = name;
        repository().save(meeting);
    }
};

} // namespace kolvi::testing
