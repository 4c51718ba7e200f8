/*
 * Turns meetings, ticked ids and calendar events into the order, the sets and the wording that the
 * library page shows. The functions are free and keep no state of their own; the present moment
 * and the locale's format come in as arguments where they are needed. displayOrder() holds the one
 * sort rule: dayGroups() uses it here, and the list model calls it with day starts it has cached.
 * For an upcoming event, timing() picks the case and upNextTag() words it, so both need the same
 * moment.
 */
#include "library/LibraryRules.h"

#include "PlatformTexts.h"

#include <QChar>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kolvi::LibraryRules {

namespace {

// Apart from the tab, only Unicode's space separators count, the no-break space among them. A line
// break is a control character there, so it stays in the query.
bool trimmable(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

// A query of nothing but blanks comes out empty, which the model takes as no search at all. Blanks
// between words are kept.
QString trimQuery(const QString &query)
{
    qsizetype begin = 0;
    qsizetype end = query.size();
    while (begin < end && trimmable(query.at(begin)))
        ++begin;
    while (end > begin && trimmable(query.at(end - 1)))
        --end;
    return query.mid(begin, end - begin);
}

QList<DayGroup> dayGroups(const QList<Meeting> &meetings, const LocaleFormat &format)
{
    std::vector<Timestamp> days;
    std::vector<Timestamp> created;
    for (const Meeting &meeting : meetings) {
        days.push_back(format.startOfDay(meeting.createdAt));
        created.push_back(meeting.createdAt);
    }
    QList<DayGroup> groups;
    for (const qsizetype i : displayOrder(days, created)) {
        // displayOrder() puts meetings of the same day side by side, so a look at the last group
        // is enough to give each day exactly one group.
        const Timestamp day = days[std::size_t(i)];
        if (groups.isEmpty() || !(groups.last().day == day))
            groups.append(DayGroup{day, {}});
        groups.last().meetings.append(meetings[i]);
    }
    return groups;
}

// Returns indexes into the arguments, not sorted copies. Both vectors must have the same length,
// with entry i of each describing the same meeting. Days 0, 86400, 0 with creation times 100,
// 90000, 200 give 1, 2, 0: the newest day first, then the newest meeting within a day.
std::vector<qsizetype> displayOrder(const std::vector<Timestamp> &days, const std::vector<Timestamp> &created)
{
    std::vector<qsizetype> order(days.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    // The sort is stable, so meetings made at the same moment keep the order they came in.
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const double dayA = days[std::size_t(a)].secondsSinceReference();
        const double dayB = days[std::size_t(b)].secondsSinceReference();
        if (dayA != dayB)
            return dayA > dayB;
        return created[std::size_t(a)].secondsSinceReference() > created[std::size_t(b)].secondsSinceReference();
    });
    return order;
}

QString summaryLine(qsizetype meetings, double totalAudioSeconds)
{
    if (meetings == 0)
        return QStringLiteral("Your meetings will show up here.");
    // Whole minutes, truncated; a length that is not a finite positive
    // number counts as none.
    const double seconds = std::isfinite(totalAudioSeconds) && totalAudioSeconds > 0 ? totalAudioSeconds : 0;
    // The cap keeps the value within what qint64 can hold before the cast. 7530 seconds are 125.5
    // minutes, cut to 125 and shown as "2 h 5 min".
    const auto minutes = static_cast<qint64>(std::min(seconds / 60.0, 9.0e15));
    const QString length = minutes < 60 ? QString::number(minutes) + QStringLiteral(" min")
                                        : QString::number(minutes / 60) + QStringLiteral(" h ") +
                                              QString::number(minutes % 60) + QStringLiteral(" min");
    return QString::number(meetings) + (meetings == 1 ? QStringLiteral(" meeting") : QStringLiteral(" meetings")) +
           QStringLiteral(" · ") + length + QStringLiteral(" of audio · ") +
           platformText(PlatformText::LibraryStoredHere);
}

QString noMatchText(const QString &query)
{
    return QStringLiteral("No meetings match “") + query + QStringLiteral("”.");
}

QString selectedText(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" selected");
}

QString deleteLabel(qsizetype count)
{
    return count == 1 ? QStringLiteral("Delete") : QStringLiteral("Delete ") + QString::number(count);
}

// Walks the visible ids, so a ticked meeting that the search hides is not part of the target.
// Ticks on 1, 2 and 3 with 2, 3 and 4 visible give 2 and 3.
QSet<QUuid> deleteTarget(const QSet<QUuid> &checked, const QList<QUuid> &visible)
{
    QSet<QUuid> target;
    for (const QUuid &id : visible)
        if (checked.contains(id))
            target.insert(id);
    return target;
}

QSet<QUuid> prune(const QSet<QUuid> &checked, const QList<QUuid> &ids)
{
    // The same intersection, but the model passes all the store's ids: a tick hidden by the search
    // survives, one on a meeting that is gone does not.
    return deleteTarget(checked, ids);
}

QString toastMessage(qsizetype count)
{
    return count == 1 ? QStringLiteral("Meeting moved to Recently deleted")
                      : QString::number(count) + QStringLiteral(" meetings moved to Recently deleted");
}

QString eraseTitle(qsizetype count)
{
    return count == 1 ? QStringLiteral("Erase this meeting now?")
                      : QStringLiteral("Erase ") + QString::number(count) + QStringLiteral(" meetings now?");
}

QString eraseButton(qsizetype count)
{
    return count == 1 ? QStringLiteral("Erase") : QStringLiteral("Erase ") + QString::number(count);
}

QString deletedDateLine(Timestamp createdAt, Timestamp deletedAt, const LocaleFormat &format)
{
    return QStringLiteral("Recorded ") + format.date(createdAt, "yMMMdjmm") + QStringLiteral(" · erased ") +
           format.date(deletedAt.addingSeconds(retentionSeconds), "yMMMd");
}

Timing timing(const CalendarEvent &event, Timestamp now)
{
    if (!event.start)
        return Timing::Later;
    const double ahead = event.start->secondsSinceReference() - now.secondsSinceReference();
    // An event that has begun stays Now however long ago that was, since its end is not looked at.
    if (ahead <= 0)
        return Timing::Now;
    // The limit is inclusive: 600 seconds ahead is Soon, 601 is Later.
    return ahead <= 600 ? Timing::Soon : Timing::Later;
}

std::optional<QString> upNextTag(const CalendarEvent &event, Timing timing, Timestamp now)
{
    switch (timing) {
    case Timing::Now:
        return QStringLiteral("NOW");
    case Timing::Soon: {
        const double seconds = event.start ? event.start->secondsSinceReference() - now.secondsSinceReference() : 0;
        // Part minutes round up, so 61 seconds read "IN 2 MIN", and the lower bound of 1 keeps "IN
        // 0 MIN" from appearing. The clamp bounds the number before it is cast.
        const double minutes = std::max(1.0, std::ceil(std::clamp(seconds, 0.0, 1.0e9) / 60.0));
        return QStringLiteral("IN ") + QString::number(static_cast<qint64>(minutes)) + QStringLiteral(" MIN");
    }
    case Timing::Later:
        break;
    }
    return std::nullopt;
}

QString upNextTime(const CalendarEvent &event, Timestamp now, const LocaleFormat &format)
{
    if (!event.start)
        return {};
    const QString time = format.date(*event.start, "jmm");
    return format.daysBetween(now, *event.start) > 0 ? QStringLiteral("Tomorrow ") + time : time;
}

QString upNextSubtitle(const CalendarEvent &event, Timestamp now, const LocaleFormat &format)
{
    QStringList parts;
    const QString time = upNextTime(event, now, format);
    // An event without a start gives an empty time; leaving it out avoids a separator at the front
    // of the line.
    if (!time.isEmpty())
        parts.append(time);
    const QList<QString> &names = event.attendees;
    if (names.size() == 1)
        parts.append(QStringLiteral("with ") + names.first());
    else if (names.size() == 2)
        parts.append(QStringLiteral("with ") + names.first() + QStringLiteral(" and ") + names.at(1));
    else if (names.size() > 2)
        parts.append(QStringLiteral("with ") + names.first() + QStringLiteral(" and ") +
                     QString::number(names.size() - 1) + QStringLiteral(" others"));
    // The tests look for text anywhere in the link, respecting case, and the first hit decides. A
    // link that none of them knows still shows that there is a call.
    if (event.joinURL) {
        const QString &link = *event.joinURL;
        if (link.contains(QStringLiteral("zoom.")))
            parts.append(QStringLiteral("Zoom"));
        else if (link.contains(QStringLiteral("meet.google")))
            parts.append(QStringLiteral("Google Meet"));
        else if (link.contains(QStringLiteral("teams.")))
            parts.append(QStringLiteral("Teams"));
        else if (link.contains(QStringLiteral("webex")))
            parts.append(QStringLiteral("Webex"));
        else
            parts.append(QStringLiteral("Call link"));
    }
    return parts.join(QStringLiteral(" · "));
}

} // namespace kolvi::LibraryRules
