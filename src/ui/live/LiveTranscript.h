#pragma once

#include "records/Meeting.h"

#include <QList>
#include <QString>

#include <optional>

namespace kolvi {

// What the live view of a recording shows, as pure rules over the meeting
// and the store's provisional text: the title after the clock, the rows of
// the live transcript, the empty state and the footer.
namespace LiveTranscript {

// At most this many final turns are shown (the newest).
inline constexpr int shownTurns = 40;

struct Row {
    QString speaker;
    QString time;
    QString text;
    bool provisional = false;

    friend bool operator==(const Row &, const Row &) = default;
};

// "· " and the title, unless the title is a placeholder.
std::optional<QString> shownTitle(const QString &title);

// The live transcript runs: the status is exactly the live status.
bool liveOn(const QString &status);
QString footer(bool liveOn);
inline const QString footerNote = QStringLiteral("Lighter words may still change. Speakers are confirmed when you stop.");

// The newest final turns, in stored order.
QList<Row> finalRows(const Meeting &meeting);
// One row per provisional turn, or one row of the provisional text without
// speaker and time, or none.
QList<Row> provisionalRows(const Meeting &meeting, const QList<TranscriptTurn> &partialTurns, const QString &partial);
// The text shown while the meeting has no turns and nothing provisional.
std::optional<QString> emptyText(const Meeting &meeting, const QString &partial);

} // namespace LiveTranscript
} // namespace kolvi
