#pragma once

#include "engines/EngineState.h"
#include "presentation/MeetingPresentation.h"
#include "records/Meeting.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace kolvi {

// The Summary tab's choice of content and the rows of its processing steps
// (audio, transcript, notes) after a recording: pure rules over the meeting
// and the published state of the store and the engine supervisor.
namespace ProcessingSteps {

enum class StepState { Done, Working, Waiting, Attention, Failed };

// What sits at the right end of a row.
enum class Accessory { None, Cancel, WriteNotes };

struct Row {
    StepState state = StepState::Waiting;
    QString title;
    QString detail; // empty: no detail line
    bool last = false;
    Accessory accessory = Accessory::None;

    friend bool operator==(const Row &, const Row &) = default;
};

struct Inputs {
    // The store writes notes for this meeting now.
    bool writing = false;
    QString notesProgress;
    std::optional<MeetingPresentation::Shortfall> shortfall;
    bool notesAvailable = false;
    std::optional<QString> notesUnavailableReason;
    NotesModelState notesModel;
    bool notesNeedDownload = false;
};

enum class Content { Steps, Draft, Empty };

// The meeting's status is one of the statuses of work on its audio.
bool processingStatus(const QString &status);

// Steps while processing or writing notes, else the draft when there is
// one, else the empty state without audio, else the steps.
Content content(const Meeting &meeting, bool writing);

QList<Row> rows(const Meeting &meeting, const Inputs &inputs);

// The empty state: its heading and the lines under it (the write-notes
// button follows them when notes are available).
struct EmptyState {
    QString heading;
    QStringList lines;
    bool offersNotes = false;
};
EmptyState emptyState(const Meeting &meeting, const Inputs &inputs);

} // namespace ProcessingSteps
} // namespace kolvi
