/*
 * Turns a desktop calendar entry into a call and picks the call under way from a list. event()
 * rejects unsuitable entries first, then gathers names through displayName() and a link through
 * joinLink(), and gives up when both leave it empty-handed. current() works on finished calls and
 * looks only at their start, end and cancelled mark. Nothing is kept between calls except compiled
 * patterns in function-local statics.
 */
#include "calendar/CalendarCalls.h"

#include <QTimeZone>

#include <cmath>

namespace kolvi::CalendarCalls {

namespace {

// A link character is anything but white space, angle brackets and quotes.
// Unicode properties make \s and \w cover every script's spaces and letters,
// so a no-break space ends a link as a plain space does.
constexpr auto joinPatternText =
    R"(https://(?:[\w-]+\.)?(?:)"
    R"(zoom\.us/(?:j|my|s|w)/[^\s<>"']+)"
    R"(|meet\.google\.com/[a-z]{3}-[a-z]{4}-[a-z]{3}[^\s<>"']*)"
    R"(|teams\.microsoft\.com/l/meetup-join/[^\s<>"']+)"
    R"(|teams\.live\.com/meet/[^\s<>"']+)"
    R"(|[\w-]+\.webex\.com/[^\s<>"']+))";

bool isLinkTail(QChar c)
{
    return c == u'.' || c == u',' || c == u';' || c == u')' || c == u'>';
}

// Spaces (any Unicode space separator) and tabs; line breaks are kept.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The text without the characters `drop` accepts at either end.
QString trimmed(const QString &text, bool (*drop)(QChar))
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && drop(text[from]))
        ++from;
    // Stopping at `from` covers a text that is dropped entirely: the first loop has already
    // reached the end, and the slice has length 0.
    while (to > from && drop(text[to - 1]))
        --to;
    return text.sliced(from, to - from);
}

// The first character upper-cased (which may lengthen it, ß gives SS), the
// rest unchanged.
QString capitalised(const QString &word)
{
    // A character above U+FFFF takes two UTF-16 units, which must be upper-cased together. The
    // word must not be empty, since first(1) would then be out of range; displayName() guarantees
    // this by skipping empty parts when it splits.
    const qsizetype first = word.size() > 1 && word[0].isHighSurrogate() && word[1].isLowSurrogate() ? 2 : 1;
    return word.first(first).toUpper() + word.sliced(first);
}

} // namespace

const QRegularExpression &joinPattern()
{
    // Function-local statics are initialised once, thread-safely; optimize()
    // compiles the pattern there, so matching afterwards only reads it.
    static const QRegularExpression pattern = [] {
        QRegularExpression compiled(QString::fromUtf8(joinPatternText),
                                    QRegularExpression::CaseInsensitiveOption
                                        | QRegularExpression::UseUnicodePropertiesOption);
        compiled.optimize();
        return compiled;
    }();
    return pattern;
}

std::optional<QString> joinLink(const QList<std::optional<QString>> &texts)
{
    for (const auto &text : texts) {
        if (!text)
            continue;
        const auto match = joinPattern().match(*text);
        if (!match.hasMatch())
            continue;
        return trimmed(match.captured(0), isLinkTail);
    }
    return std::nullopt;
}

std::optional<QString> displayName(const CalendarItem::Person &person)
{
    if (person.name) {
        const QString name = trimmed(*person.name, isBlank);
        if (!name.isEmpty() && !name.contains(u'@'))
            return name;
    }
    // Without an e-mail, a name rejected for holding "@" is itself read as an address, so its
    // local part still gives a readable name.
    const std::optional<QString> address = person.email ? person.email : person.name;
    if (!address)
        return std::nullopt;
    const QStringList parts = address->split(u'@', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    static const QRegularExpression separators(QStringLiteral("[._]"));
    QStringList words = parts.first().split(separators, Qt::SkipEmptyParts);
    for (auto &word : words)
        word = capitalised(word);
    return words.join(u' ');
}

std::optional<CalendarEvent> event(const CalendarItem &item)
{
    if (item.isAllDay)
        return std::nullopt;
    for (const auto &person : item.people) {
        if (person.isCurrentUser && person.declined)
            return std::nullopt;
    }

    QList<QString> attendees;
    for (const auto &person : item.people) {
        // People skipped here do not count as company: an entry listing only the user, a room and
        // someone who declined becomes a call only if it has a link.
        if (person.isCurrentUser || person.declined || person.isRoom)
            continue;
        if (auto name = displayName(person))
            attendees.append(std::move(*name));
    }

    std::optional<QString> urlText;
    if (item.url)
        urlText = item.url->toString(QUrl::FullyEncoded);
    // The order sets the priority: a link in the entry's URL wins over one in the location, and
    // that over one in the notes.
    const auto link = joinLink({urlText, item.location, item.notes});
    if (attendees.isEmpty() && !link)
        return std::nullopt;

    // Occurrences of entry "abc" a week apart get the identifiers "abc|2026-03-05T14:30:00Z" and
    // "abc|2026-03-12T14:30:00Z". Moving an entry to another start therefore changes its
    // identifier too.
    const QString startText = item.start.internetText();
    const QString endText = item.end.internetText();
    CalendarEvent call;
    call.source = MeetingSource(QStringLiteral("eventkit"), item.accountTitle, item.calendarID,
                                item.id + u'|' + startText, link, startText, endText, item.cancelled);
    const QString title = item.title ? item.title->trimmed() : QString();
    call.title = title.isEmpty() ? QStringLiteral("Untitled meeting") : title;
    call.start = item.start;
    call.timeZone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    call.attendees = std::move(attendees);
    call.joinURL = link;
    call.end = item.end;
    return call;
}

std::optional<CalendarEvent> current(const QList<CalendarEvent> &events, Timestamp now, double lead)
{
    const CalendarEvent *nearest = nullptr;
    double nearestDistance = 0;
    for (const auto &call : events) {
        if (!call.start || call.source.cancelled)
            continue;
        const Timestamp end = call.end.value_or(call.start->addingSeconds(3600));
        // Written as a negated whole so that a NaN start or end, which fails every comparison,
        // leaves the call out.
        if (!(call.start->addingSeconds(-lead) <= now && now <= end))
            continue;
        // Distance counts in both directions. With a lead of 600 seconds at 10:00, a call running
        // since 9:30 is 1800 away and one starting at 10:05 is 300 away, so the coming call wins.
        const double distance = std::fabs(call.start->secondsSinceReference() - now.secondsSinceReference());
        if (!nearest || distance < nearestDistance) {
            nearest = &call;
            nearestDistance = distance;
        }
    }
    if (!nearest)
        return std::nullopt;
    return *nearest;
}

} // namespace kolvi::CalendarCalls
