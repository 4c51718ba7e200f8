/*
 * Decodes one page of a calendar listing from JSON bytes into calendar events. decode() peels off
 * wrappers until it holds the page object, then hands each item to decodeItem(), which reads
 * members through small lookups that treat a missing member and one of the wrong type alike.
 * Optional details therefore drop out quietly, while a missing id or an unreadable start throws
 * and abandons the page. parseDateTime() and validDay() check the two forms a start can take.
 */
#include "calendar/CalendarPage.h"

#include "calendar/CalendarFailure.h"
#include "json/JsonReader.h"

#include <QDate>

#include <array>
#include <cmath>

namespace kolvi {
namespace {

// Google Calendar's answers wrapped in envelopes or texts are unwrapped at
// most this many times.
constexpr int unwrapLimit = 3;

// An empty text is returned as a text, not as absent, so callers for whom empty means missing, as
// with the id and the page token, test for that themselves.
std::optional<QString> text(const JsonObject &object, std::string_view key)
{
    const auto value = object.member(key);
    if (!value || value->type() != JsonValue::Type::Text)
        return std::nullopt;
    return value->toText();
}

std::optional<JsonObject> object(const JsonObject &parent, std::string_view key)
{
    const auto value = parent.member(key);
    if (!value || value->type() != JsonValue::Type::Object)
        return std::nullopt;
    return value->toObject();
}

std::optional<JsonArray> list(const JsonObject &parent, std::string_view key)
{
    const auto value = parent.member(key);
    if (!value || value->type() != JsonValue::Type::List)
        return std::nullopt;
    return value->toArray();
}

// The "start" or "end" member: an object whose members are all texts. Any
// other form counts as an empty object.
QMap<QString, QString> times(const JsonObject &item, std::string_view key)
{
    const auto value = object(item, key);
    if (!value)
        return {};
    // A single member that is not a text discards the whole object. A start with a good dateTime
    // but a numeric timeZone thus reads as having no start, which fails the event unless it is
    // cancelled.
    try {
        return value->toTextMap();
    } catch (const DecodingFailure &) {
        return {};
    }
}

std::optional<QString> value(const QMap<QString, QString> &map, const QString &key)
{
    const auto it = map.constFind(key);
    if (it == map.cend())
        return std::nullopt;
    return *it;
}

// Run before elements are converted with toObject(). A mixed list is refused as a whole:
// attendees() then gives no names and decode() rejects the page. An empty list passes.
bool allObjects(const JsonArray &array)
{
    bool all = true;
    array.forEach([&all](const JsonValue &element) { all = all && element.type() == JsonValue::Type::Object; });
    return all;
}

// Unlike CalendarCalls::event(), this leaves nobody out for declining, being the user or being a
// room; only a person with neither text is skipped.
QList<QString> attendees(const JsonObject &item)
{
    QList<QString> names;
    const auto people = list(item, "attendees");
    if (!people || !allObjects(*people))
        return names;
    people->forEach([&names](const JsonValue &person) {
        const JsonObject attendee = person.toObject();
        if (auto name = text(attendee, "displayName"))
            names.append(*name);
        else if (auto email = text(attendee, "email"))
            names.append(*email);
    });
    return names;
}

std::optional<QString> joinLink(const JsonObject &item)
{
    if (auto hangout = text(item, "hangoutLink"))
        return hangout;
    const auto conference = object(item, "conferenceData");
    if (!conference)
        return std::nullopt;
    const auto entries = list(*conference, "entryPoints");
    if (!entries || !allObjects(*entries))
        return std::nullopt;
    std::optional<QString> link;
    // Kept apart from `link` because the first video entry ends the search even when it has no
    // "uri"; later video entries are then not considered.
    bool found = false;
    entries->forEach([&](const JsonValue &entry) {
        if (found)
            return;
        const JsonObject point = entry.toObject();
        if (text(point, "entryPointType") == QStringLiteral("video")) {
            found = true;
            link = text(point, "uri");
        }
    });
    return link;
}

CalendarEvent decodeItem(const JsonObject &item, const QString &accountID, const QString &calendarID,
                         const QString &pageTimeZone)
{
    const auto id = text(item, "id");
    if (!id || id->isEmpty())
        throw CalendarFailure(CalendarFailure::Kind::InvalidResponse);
    // Needed before the start is read: a cancelled item is accepted with a missing or unreadable
    // start, so that the cancellation still reaches the caller.
    const bool cancelled = text(item, "status") == QStringLiteral("cancelled");
    const QMap<QString, QString> start = times(item, "start");
    const QMap<QString, QString> end = times(item, "end");

    std::optional<Timestamp> startMoment;
    std::optional<QString> scheduledStart;
    const auto date = value(start, QStringLiteral("date"));
    if (const auto dateTime = value(start, QStringLiteral("dateTime"))) {
        startMoment = CalendarPage::parseDateTime(*dateTime);
        if (!startMoment && !cancelled)
            throw CalendarFailure(CalendarFailure::Kind::InvalidDate);
        // The text is kept as received, even when a cancelled item's dateTime could not be parsed
        // and `startMoment` is empty.
        scheduledStart = dateTime;
    } else {
        // An absent date fails validDay(), so this also catches an item with neither form of
        // start. An all-day event leaves `startMoment` empty.
        if (!cancelled && !CalendarPage::validDay(date))
            throw CalendarFailure(CalendarFailure::Kind::InvalidDate);
        scheduledStart = date;
    }
    // The end is passed on as text without being checked, so a malformed end does not fail the
    // page.
    std::optional<QString> scheduledEnd = value(end, QStringLiteral("dateTime"));
    if (!scheduledEnd)
        scheduledEnd = value(end, QStringLiteral("date"));

    CalendarEvent event;
    event.source = MeetingSource(QStringLiteral("googlecalendar"), accountID, calendarID, *id, text(item, "htmlLink"),
                                 scheduledStart, scheduledEnd, cancelled);
    event.title = text(item, "summary").value_or(QStringLiteral("Untitled meeting"));
    event.start = startMoment;
    event.allDay = date;
    event.timeZone = value(start, QStringLiteral("timeZone")).value_or(pageTimeZone);
    event.attendees = attendees(item);
    event.joinURL = joinLink(item);
    return event;
}

bool isContainer(const JsonValue &value)
{
    return value.type() == JsonValue::Type::Object || value.type() == JsonValue::Type::List;
}

// Days from 1970-01-01 to the given Gregorian day (proleptic).
qint64 daysFromCivil(qint64 year, qint64 month, qint64 day)
{
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 to round down to their
    // 400-year era.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    // For 1970-01-01 the year is now 1969: era 4, year of era 369, day of year 306. Day of era is
    // 134685 + 92 - 3 + 306 = 135080, and 4 * 146097 + 135080 - 719468 gives 0.
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Reads `count` ASCII digits at `at`; -1 when any is not a digit.
int digits(QStringView text, qsizetype at, int count)
{
    // Callers may pass a position near or past the end: parseDateTime() reads offset digits before
    // it has checked the length.
    if (at + count > text.size())
        return -1;
    int number = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        number = number * 10 + (c - u'0');
    }
    return number;
}

} // namespace

std::optional<Timestamp> CalendarPage::parseDateTime(QStringView t)
{
    // yyyy-MM-ddTHH:mm:ss
    if (t.size() < 20 || t[4] != u'-' || t[7] != u'-' || t[10] != u'T' || t[13] != u':' || t[16] != u':')
        return std::nullopt;
    const int year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
    const int hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    // QDate rejects days such as February 30. A leap second written as 60 is refused, as is hour
    // 24.
    if (!QDate(year, month, day).isValid() || year == 0 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    qsizetype at = 19;
    double fraction = 0;
    if (t[at] == u'.') {
        ++at;
        double scale = 0.1;
        const qsizetype first = at;
        while (at < t.size() && t[at] >= u'0' && t[at] <= u'9') {
            fraction += (t[at].unicode() - u'0') * scale;
            scale /= 10;
            ++at;
        }
        // A point must be followed by at least one digit; there is no upper limit on their number.
        if (at == first)
            return std::nullopt;
    }
    if (at >= t.size())
        return std::nullopt; // no zone
    int offsetSeconds = 0;
    if (t[at] == u'Z') {
        ++at;
    } else if (t[at] == u'+' || t[at] == u'-') {
        const int hours = digits(t, at + 1, 2), minutes = digits(t, at + 4, 2);
        // The length test stands before t[at + 3] so that a short text is refused without reading
        // past its end. An offset without a colon, such as +0100, fails too.
        if (hours < 0 || minutes < 0 || t.size() < at + 6 || t[at + 3] != u':' || hours > 23 || minutes > 59)
            return std::nullopt;
        offsetSeconds = (hours * 3600 + minutes * 60) * (t[at] == u'-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != t.size())
        return std::nullopt;
    // Local time is ahead of UTC by the offset, so it is subtracted: 09:30:00.250+01:00 becomes
    // 08:30:00 UTC, with 0.25 added afterwards.
    const qint64 seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    return Timestamp::fromUnixSeconds(static_cast<double>(seconds) + fraction);
}

CalendarPage CalendarPage::decode(QByteArrayView bytes, const QString &accountID, const QString &calendarID,
                                  const QString &localTimeZone)
{
    // Each layer is read by a parser of its own: a value is a handle into
    // its parser's storage.
    std::array<JsonParser, unwrapLimit + 1> parsers;
    JsonValue current = parsers[0].parse(bytes);
    for (int layer = 0; layer < unwrapLimit; ++layer) {
        if (current.type() == JsonValue::Type::Text) {
            const QByteArray inner = current.toText().toUtf8();
            current = parsers[static_cast<std::size_t>(layer) + 1].parse(inner);
            // An inner text must hold an object or array; a text holding just 5 is valid JSON but
            // is refused.
            if (!isContainer(current))
                throw DecodingFailure(DecodingFailure::Problem::Syntax, QStringLiteral("not an object or array"));
            continue;
        }
        if (current.type() != JsonValue::Type::Object)
            break;
        const JsonObject envelope = current.toObject();
        const auto data = envelope.member("data");
        // An object with "items" is taken as the page even if it also has "data". One with neither
        // stops the loop and fails the items check below.
        if (envelope.size() == 0 || envelope.member("items") || !data)
            break;
        const auto successful = envelope.member("successful");
        // Only an explicit false counts as failure; a missing or non-boolean "successful" lets the
        // data through.
        if (successful && successful->type() == JsonValue::Type::Boolean && !successful->toBoolean())
            throw CalendarFailure(CalendarFailure::Kind::InvalidResponse);
        current = *data;
    }

    // A text still wrapped after three layers fails here; a remaining envelope without "items"
    // fails at the list check.
    if (current.type() != JsonValue::Type::Object)
        throw CalendarFailure(CalendarFailure::Kind::InvalidResponse);
    const JsonObject page = current.toObject();
    const auto items = list(page, "items");
    if (!items || !allObjects(*items))
        throw CalendarFailure(CalendarFailure::Kind::InvalidResponse);

    const QString pageTimeZone = text(page, "timeZone").value_or(localTimeZone);
    CalendarPage result;
    result.events.reserve(items->size());
    items->forEach([&](const JsonValue &item) {
        result.events.append(decodeItem(item.toObject(), accountID, calendarID, pageTimeZone));
    });
    // An empty token counts as absent, because CalendarRefresh::add() asks for a further page
    // whenever a token is present.
    if (auto token = text(page, "nextPageToken"); token && !token->isEmpty())
        result.nextPageToken = std::move(token);
    return result;
}

bool CalendarPage::validDay(const std::optional<QString> &text)
{
    // The exact length makes every index below valid.
    if (!text || text->size() != 10)
        return false;
    const QString &t = *text;
    int fields[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    if (t[4] != u'-' || t[7] != u'-')
        return false;
    for (int f = 0; f < 3; ++f) {
        for (int i = starts[f]; i < starts[f] + lengths[f]; ++i) {
            const char16_t c = t[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            fields[f] = fields[f] * 10 + (c - u'0');
        }
    }
    // Year 0000 does not exist in the Gregorian calendar.
    return fields[0] >= 1 && QDate(fields[0], fields[1], fields[2]).isValid();
}

} // namespace kolvi
