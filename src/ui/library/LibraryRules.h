#pragma once

#include "base/Timestamp.h"
#include "presentation/LocaleFormat.h"
#include "records/CalendarEvent.h"
#include "records/Meeting.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// The rules of the library page, the undo toast, Recently deleted and the
// up-next card that need no store: texts, grouping and the sets a bulk
// deletion works on. Pure functions of their arguments.
namespace kolvi::LibraryRules {

// The search text as the filter applies it: spaces (every Unicode space
// separator) and tabs cut at both ends; line breaks stay.
QString trimQuery(const QString &query);

// One day of the list: the start of its day, and its meetings newest first
// (equal creation times keep the order they came in).
struct DayGroup {
    Timestamp day;
    QList<Meeting> meetings;
};
// Groups meetings by the day of their creation in the format's time zone,
// newest day first.
QList<DayGroup> dayGroups(const QList<Meeting> &meetings, const LocaleFormat &format = LocaleFormat::current());
// The same order for meetings given by the start of their day and their
// creation time (lists of one length): positions into those lists, days
// newest first, within a day newest first, equal times as given.
std::vector<qsizetype> displayOrder(const std::vector<Timestamp> &days, const std::vector<Timestamp> &created);

// The line under the library's title, from the number of meetings and the
// seconds of audio they hold.
QString summaryLine(qsizetype meetings, double totalAudioSeconds);

// Shown when meetings exist but the search hides all of them.
QString noMatchText(const QString &query);

// The selection bar's count and its delete button.
QString selectedText(qsizetype count);
QString deleteLabel(qsizetype count);
// What a bulk delete moves: the checked meetings that the list shows.
QSet<QUuid> deleteTarget(const QSet<QUuid> &checked, const QList<QUuid> &visible);
// The checked set after the store's list changed: only ids still in it.
QSet<QUuid> prune(const QSet<QUuid> &checked, const QList<QUuid> &ids);

// The undo toast's message for a deletion of `count` meetings.
QString toastMessage(qsizetype count);

// The erase confirmation of Recently deleted, for `count` meetings.
QString eraseTitle(qsizetype count);
QString eraseButton(qsizetype count);
// The second line of a deleted meeting's row.
QString deletedDateLine(Timestamp createdAt, Timestamp deletedAt, const LocaleFormat &format = LocaleFormat::current());
// Seconds a deleted meeting is kept before it is erased.
inline constexpr double retentionSeconds = 2'592'000.0;

// Where a calendar call stands against the current moment.
enum class Timing { Now, Soon, Later };
Timing timing(const CalendarEvent &event, Timestamp now);
// The tag beside a call's title: "NOW", "IN n MIN", or none.
std::optional<QString> upNextTag(const CalendarEvent &event, Timing timing, Timestamp now);
// The call's start time ("Tomorrow " before it for a later day); empty
// without a start.
QString upNextTime(const CalendarEvent &event, Timestamp now, const LocaleFormat &format = LocaleFormat::current());
// The grey line under a call's title: time, attendees and call platform.
QString upNextSubtitle(const CalendarEvent &event, Timestamp now,
                       const LocaleFormat &format = LocaleFormat::current());

} // namespace kolvi::LibraryRules
