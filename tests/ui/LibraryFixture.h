#pragma once

#include "library/MeetingRepository.h"
#include "records/Meeting.h"
#include "store/MeetingStore.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace kolvi::testing {

// Builds a library in a temporary folder for the view-model tests: meetings
// with turns, speaker names and attendees, their audio as WAV files of a
// known length, and saved versions; then opens a store on it.
class LibraryFixture {
public:
    LibraryFixture();

    QString root() const { return m_temp.path() + QStringLiteral("/library"); }
    MeetingRepository repository() const { return MeetingRepository(root()); }

    // A turn with a fixed id (fixedUuid(n)) and, when given, a correction.
    static TranscriptTurn turn(int n, double start, const QString &speaker, const QString &text,
                               std::optional<QString> edited = std::nullopt);

    // Saves the meeting (with a creation time that keeps the order of the
    // calls: later is newer) and returns it as saved.
    Meeting add(Meeting meeting);
    // Writes `seconds` of 16 kHz mono silence as the meeting's audio file
    // and saves the meeting naming it; returns the file's path.
    QString addAudio(Meeting &meeting, double seconds, const QString &name = QStringLiteral("meeting.wav"));
    // Keeps the meeting as it is given as a saved version in its history.
    void addVersion(const Meeting &meeting);

    std::unique_ptr<MeetingStore> openStore() const;

private:
    QTemporaryDir m_temp;
    double m_nextCreated = 700'000'000.0;
};

} // namespace kolvi::testing
