/*
 * Checks how a calendar service's JSON answers become pages of events and how several pages are
 * merged into one sorted listing. Small builders make items and pages, CalendarPage::decode turns
 * the bytes into events and a token for the next page, and CalendarRefresh::add takes the pages in
 * order and hands that token back. Refused input shows as an exception, which failureOf() turns
 * into a value that can be compared. A CalendarRefresh keeps state between calls, namely events
 * and tokens already seen, so tests that need a clean start create a new one.
 */
#include "calendar/CalendarFailure.h"
#include "calendar/CalendarPage.h"
#include "calendar/CalendarRefresh.h"
#include "json/JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace kolvi;
using K = CalendarFailure::Kind;

namespace {

const QString account = QStringLiteral("ca_1");
const QString calendar = QStringLiteral("primary");
// The zone of last resort, used when neither the event's start nor the page names one. It differs
// from the "UTC" that page() writes, so a test can tell which of them was used.
const QString local = QStringLiteral("Europe/Helsinki");

// The title is made from the id, so a later copy of the same event can be told apart by giving it
// another summary.
QJsonObject timed(const char *id, const char *dateTime)
{
    return QJsonObject{{QStringLiteral("id"), QString::fromUtf8(id)},
                       {QStringLiteral("summary"), QStringLiteral("Call ") + QString::fromUtf8(id)},
                       {QStringLiteral("start"), QJsonObject{{QStringLiteral("dateTime"), QString::fromUtf8(dateTime)}}}};
}

// Has no summary, so events built this way carry the title "Untitled meeting".
QJsonObject allDay(const char *id, const char *date)
{
    return QJsonObject{{QStringLiteral("id"), QString::fromUtf8(id)},
                       {QStringLiteral("start"), QJsonObject{{QStringLiteral("date"), QString::fromUtf8(date)}}}};
}

// Without a token the member is left out, while an empty token is written as an empty text. Both
// end the paging, but they are different answers to decode.
QJsonObject page(const QList<QJsonObject> &items, std::optional<QString> token = std::nullopt)
{
    QJsonArray array;
    for (const QJsonObject &item : items)
        array.append(item);
    QJsonObject object{{QStringLiteral("items"), array}, {QStringLiteral("timeZone"), QStringLiteral("UTC")}};
    if (token)
        object.insert(QStringLiteral("nextPageToken"), *token);
    return object;
}

QByteArray bytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

CalendarPage decode(const QByteArray &answer)
{
    return CalendarPage::decode(answer, account, calendar, local);
}

CalendarPage decodeItem(const QJsonObject &item)
{
    return decode(bytes(page({item})));
}

// Gives nullopt when nothing was thrown, so a comparison with a kind fails if bad input is
// accepted. Only CalendarFailure is caught; a DecodingFailure passes through to the caller.
std::optional<K> failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const CalendarFailure &failure) {
        return failure.kind();
    }
    return std::nullopt;
}

// A JSON text holding `inner` as a string.
QByteArray quoted(const QByteArray &inner)
{
    // QJsonDocument takes an object or a list at the top but not a bare string, so the text is put
    // into a list and the brackets are cut off again: ["x"] has 5 bytes, and the 3 from index 1
    // are "x" with its quotes and escapes.
    const QByteArray array = QJsonDocument(QJsonArray{QString::fromUtf8(inner)}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// `data` is inserted as it is, so it must already be complete JSON: an object, or a text made by
// quoted().
QByteArray wrapped(const QByteArray &data)
{
    return R"({"successful":true,"data":)" + data + "}";
}

} // namespace

TEST(CalendarPage, EveryAllowedWrappingDecodesAlike)
{
    const QByteArray plain = bytes(page({timed("a", "2026-03-05T09:30:00Z")}, QStringLiteral("next")));
    // The same page goes in bare, as the data of a wrapper, as a text inside a wrapper, and with
    // that wrapper itself turned into a text. All four must give the same event and token.
    for (const QByteArray &answer : {plain, wrapped(plain), wrapped(quoted(plain)), quoted(wrapped(quoted(plain)))}) {
        const CalendarPage read = decode(answer);
        ASSERT_EQ(read.events.size(), 1) << answer.constData();
        EXPECT_EQ(read.events[0].source.recordID, QStringLiteral("a"));
        EXPECT_EQ(read.nextPageToken, QStringLiteral("next"));
    }
    // Four layers are one too many.
    EXPECT_EQ(failureOf([&] { decode(wrapped(wrapped(wrapped(wrapped(plain))))); }), K::InvalidResponse);
    // A wrapper that reports failure is refused even though the page inside it is a good one.
    EXPECT_EQ(failureOf([&] { decode(R"({"successful":false,"data":)" + plain + "}"); }), K::InvalidResponse);
}

TEST(CalendarPage, AnswersThatAreNotPagesAreRefused)
{
    const struct {
        const char *answer;
        // Separates text that cannot be read as JSON from JSON that can be read but is no page.
        // The bare 42 is of the second sort, while the text "42" is of the first, because its
        // content is read as JSON of its own and must be an object or a list.
        bool jsonFailure; // else CalendarFailure InvalidResponse
    } cases[] = {
        {"not json", true},
        {R"("[1,")", true},          // a text holding broken JSON
        {R"("42")", true},           // a text holding no object or list
        {"42", false},
        {"{}", false},
        {R"({"items":{}})", false},
        {R"({"items":[1]})", false}, // an item that is not an object
        {R"({"items":[{"id":""}]})", false},
        {R"({"items":[{"summary":"no id"}]})", false},
        {R"({"data":null})", false},
    };
    for (const auto &c : cases) {
        // The two kinds of failure are recorded apart, so an answer refused with the wrong
        // exception fails the test, and so does one that is accepted: then neither variable is
        // set.
        bool decodingFailure = false;
        std::optional<K> kind;
        try {
            decode(QByteArray(c.answer));
        } catch (const DecodingFailure &) {
            decodingFailure = true;
        } catch (const CalendarFailure &failure) {
            kind = failure.kind();
        }
        EXPECT_EQ(decodingFailure, c.jsonFailure) << c.answer;
        if (!c.jsonFailure) {
            EXPECT_EQ(kind, K::InvalidResponse) << c.answer;
        }
    }
}

TEST(CalendarPage, AnEmptyListIsAnEmptyPageAndAnEmptyTokenEndsThePaging)
{
    CalendarPage read = decode(bytes(page({}, QStringLiteral("t2"))));
    EXPECT_TRUE(read.events.isEmpty());
    EXPECT_EQ(read.nextPageToken, QStringLiteral("t2"));
    // The empty token must come back as no token; otherwise a caller that pages on while it gets
    // one would ask again.
    read = decode(bytes(page({}, QString())));
    EXPECT_FALSE(read.nextPageToken);
}

TEST(CalendarPage, StartsNeedAZoneUnlessTheEventIsCancelled)
{
    const struct {
        const char *dateTime;
        // No value means that the text is not accepted as a start. The accepted texts with offsets
        // all name one instant: 11:30 at +02:00 and 04:00 at -05:30 are both 09:30 UTC.
        std::optional<double> unix;
    } cases[] = {
        {"2026-03-05T09:30:00Z", 1772703000.0},
        {"2026-03-05T09:30:00.250Z", 1772703000.25},
        {"2026-03-05T11:30:00+02:00", 1772703000.0},
        {"2026-03-05T04:00:00-05:30", 1772703000.0},
        {"2026-03-05T09:30:00", std::nullopt}, // no zone
        {"2026-03-05 09:30:00Z", std::nullopt},
        {"2026-02-30T09:30:00Z", std::nullopt},
        {"2026-03-05T24:00:00Z", std::nullopt},
        {"2026-03-05T09:30:00.Z", std::nullopt},
        {"2026-03-05T09:30:00+0200", std::nullopt},
        {"2026-03-05T09:30:00Zjunk", std::nullopt},
    };
    for (const auto &c : cases) {
        const QJsonObject item = timed("e", c.dateTime);
        if (c.unix) {
            // Copied and not bound to a reference, since the page is a temporary that is gone
            // after this statement.
            const CalendarEvent event = decodeItem(item).events.at(0);
            ASSERT_TRUE(event.start) << c.dateTime;
            EXPECT_DOUBLE_EQ(event.start->unixSeconds(), *c.unix) << c.dateTime;
            // The source keeps the text as the service sent it, offset included, and not a form
            // converted to UTC.
            EXPECT_EQ(event.source.scheduledStart, QString::fromUtf8(c.dateTime));
        } else {
            EXPECT_EQ(failureOf([&] { decodeItem(item); }), K::InvalidDate) << c.dateTime;
            // The same unreadable start is tried again on a cancelled event. This one is kept, so
            // the listing can still report it as cancelled; it has no start, but the source holds
            // the raw text.
            QJsonObject cancelled = item;
            cancelled.insert(QStringLiteral("status"), QStringLiteral("cancelled"));
            const CalendarEvent event = decodeItem(cancelled).events.at(0);
            EXPECT_FALSE(event.start) << c.dateTime;
            EXPECT_TRUE(event.source.cancelled);
            EXPECT_EQ(event.source.scheduledStart, QString::fromUtf8(c.dateTime));
        }
    }
}

TEST(CalendarPage, AllDayEventsKeepTheirDateAndZone)
{
    QJsonObject item = allDay("d", "2026-03-05");
    // Replaces the start made by allDay() to add a zone, which must win over the "UTC" of the
    // page.
    item.insert(QStringLiteral("start"), QJsonObject{{QStringLiteral("date"), QStringLiteral("2026-03-05")},
                                                     {QStringLiteral("timeZone"), QStringLiteral("America/Lima")}});
    item.insert(QStringLiteral("end"), QJsonObject{{QStringLiteral("date"), QStringLiteral("2026-03-06")}});
    const CalendarEvent event = decodeItem(item).events.at(0);
    EXPECT_FALSE(event.start);
    EXPECT_EQ(event.allDay, QStringLiteral("2026-03-05"));
    EXPECT_EQ(event.source.scheduledStart, QStringLiteral("2026-03-05"));
    EXPECT_EQ(event.source.scheduledEnd, QStringLiteral("2026-03-06"));
    EXPECT_EQ(event.timeZone, QStringLiteral("America/Lima"));
    // An end that is only a date does not become an instant; it survives just as the text in
    // scheduledEnd.
    EXPECT_FALSE(event.end);

    EXPECT_EQ(failureOf([] { decodeItem(allDay("d", "2026-02-30")); }), K::InvalidDate);
    // An event that is not cancelled needs a start of some kind, so an item with nothing but an id
    // is refused as well.
    EXPECT_EQ(failureOf([] { decodeItem(QJsonObject{{QStringLiteral("id"), QStringLiteral("x")}}); }), K::InvalidDate);
    // A start with a member that is not text counts as no start at all.
    QJsonObject odd = allDay("d", "2026-03-05");
    odd.insert(QStringLiteral("start"), QJsonObject{{QStringLiteral("date"), QStringLiteral("2026-03-05")},
                                                    {QStringLiteral("timeZone"), 3}});
    // The date by itself would be valid. The number in timeZone makes the whole start unusable, so
    // the failure is the one for a missing start.
    EXPECT_EQ(failureOf([&] { decodeItem(odd); }), K::InvalidDate);

    // With neither start nor summary, a cancelled event needs only its id; zone and title come
    // from the fallbacks.
    QJsonObject cancelled{{QStringLiteral("id"), QStringLiteral("c")}, {QStringLiteral("status"), QStringLiteral("cancelled")}};
    const CalendarEvent gone = decodeItem(cancelled).events.at(0);
    EXPECT_TRUE(gone.source.cancelled);
    EXPECT_FALSE(gone.source.scheduledStart);
    EXPECT_EQ(gone.timeZone, QStringLiteral("UTC")); // the page's zone
    EXPECT_EQ(gone.title, QStringLiteral("Untitled meeting"));
}

TEST(CalendarPage, TheEventCarriesItsSourceTitleAttendeesAndLink)
{
    // Four attendees give three names: a displayName that is present wins even when empty, the
    // email stands in when there is none, and the entry with neither is skipped. The page has no
    // timeZone, so the local zone applies.
    const QByteArray answer = R"({"items":[{
        "id":"{braced}|id","summary":"<b>Plan</b> & <a href='x'>review</a>","htmlLink":"https://calendar.example/e",
        "start":{"dateTime":"2026-03-05T09:30:00Z"},"end":{"dateTime":"2026-03-05T10:00:00Z"},
        "attendees":[{"displayName":"","email":"a@example.com"},{"email":"b@example.com"},{"responseStatus":"x"},
                     {"displayName":"Cy"}],
        "hangoutLink":"https://meet.example/abc",
        "conferenceData":{"entryPoints":[{"entryPointType":"video","uri":"https://zoom.example/1"}]}}]})";
    const CalendarPage read = CalendarPage::decode(answer, account, calendar, local);
    // The reference points into `read`, which is why the page has a name here and is not a
    // temporary.
    const CalendarEvent &event = read.events.at(0);
    EXPECT_EQ(event.title, QStringLiteral("<b>Plan</b> & <a href='x'>review</a>")); // kept as plain text
    EXPECT_EQ(event.source.provider, QStringLiteral("googlecalendar"));
    // The id goes into the key unchanged, though it contains the "|" that also separates the
    // parts, so a key cannot simply be split at that sign.
    EXPECT_EQ(event.source.key(), QStringLiteral("googlecalendar|ca_1|primary|{braced}|id"));
    EXPECT_EQ(event.source.sourceURL, QStringLiteral("https://calendar.example/e"));
    EXPECT_EQ(event.source.scheduledEnd, QStringLiteral("2026-03-05T10:00:00Z"));
    EXPECT_EQ(event.attendees, (QList<QString>{QString(), QStringLiteral("b@example.com"), QStringLiteral("Cy")}));
    // The hangoutLink wins over the video entry of the conference data, which is used only when
    // the former is missing, as in the cases below.
    EXPECT_EQ(event.joinURL, QStringLiteral("https://meet.example/abc"));
    EXPECT_EQ(event.timeZone, local); // neither the start nor the page names one

    // The first entry of type video decides. A phone entry before it is passed over, but a first
    // video entry without a uri gives no link, even if a second one has it. Conference data of the
    // wrong shape gives no link and does not make the event fail.
    const struct {
        const char *conference;
        std::optional<QString> link;
    } links[] = {
        {R"({"entryPoints":[{"entryPointType":"phone","uri":"tel:1"},{"entryPointType":"video","uri":"https://v/1"}]})",
         QStringLiteral("https://v/1")},
        {R"({"entryPoints":[{"entryPointType":"video"},{"entryPointType":"video","uri":"https://v/2"}]})", std::nullopt},
        {R"({"entryPoints":"none"})", std::nullopt},
    };
    for (const auto &c : links) {
        const QByteArray item = R"({"items":[{"id":"x","start":{"date":"2026-03-05"},"conferenceData":)"
            + QByteArray(c.conference) + "}]}";
        EXPECT_EQ(decode(item).events.at(0).joinURL, c.link) << c.conference;
    }
}

TEST(CalendarRefresh, KeepsTheLaterCopyOfAnEventAndSortsTheResult)
{
    CalendarRefresh refresh;
    // Has the same id as an event on the first page but starts three hours later. If the old copy
    // were kept, "a" at 09:00 would come before "b" at 10:00; with the new one at 12:00 it comes
    // after.
    QJsonObject moved = timed("a", "2026-03-05T12:00:00Z");
    moved.insert(QStringLiteral("summary"), QStringLiteral("Moved"));
    EXPECT_EQ(refresh.add(decode(bytes(page({timed("a", "2026-03-05T09:00:00Z"), allDay("c", "2026-03-06"),
                                             timed("b", "2026-03-05T10:00:00Z")},
                                            QStringLiteral("p2"))))),
              QStringLiteral("p2"));
    // The second page has no token, and add() passes that on as the sign that the listing is
    // complete.
    EXPECT_EQ(refresh.add(decode(bytes(page({moved, allDay("d", "2026-03-04")})))), std::nullopt);
    const QList<CalendarEvent> events = refresh.events();
    // The title is part of the text because the id alone would not show which copy of "a" was
    // kept.
    QStringList order;
    for (const CalendarEvent &event : events)
        order.append(event.source.recordID + u'=' + event.title);
    // Timed events by start; an all-day event against any other by the
    // scheduled-start texts ("2026-03-04" < "2026-03-05T…" < "2026-03-06").
    EXPECT_EQ(order, (QStringList{QStringLiteral("d=Untitled meeting"), QStringLiteral("b=Call b"),
                                  QStringLiteral("a=Moved"), QStringLiteral("c=Untitled meeting")}));
}

// Calls in different offsets and an event without a start whose text falls
// between theirs: compared pairwise by start where both have one and by text
// otherwise, they go round in a circle, and the listing's order once depended
// on the order the service gave them in. It is one order now, the earlier
// call first, whatever the input order.
TEST(CalendarRefresh, TheOrderIsTheSameWhateverOrderTheEventsCameIn)
{
    // Its text lies between those of the two calls it is listed with: "T05:00" for a, "T06:00"
    // here, "T07:00" for b. By text that puts a before c and c before b, yet by start b comes
    // before a.
    QJsonObject unparsed = timed("c", "2026-03-05T06:00:00"); // no offset: a cancelled event keeps no start
    unparsed.insert(QStringLiteral("status"), QStringLiteral("cancelled"));
    const struct {
        const char *name;
        QList<QJsonObject> items; // in the expected order
    } cases[] = {
        {"an all-day event between calls in two offsets",
         {allDay("c", "2026-03-06"), timed("b", "2026-03-06T03:00:00+01:00"), timed("a", "2026-03-05T23:00:00-05:00")}},
        {"a cancelled event without a start between calls in two offsets",
         {unparsed, timed("b", "2026-03-05T07:00:00+05:00"), timed("a", "2026-03-05T05:00:00+01:00")}},
    };
    for (const auto &c : cases) {
        // Starts sorted, because next_permutation stops after the last arrangement in ascending
        // order; from here it runs through all six. The do loop makes sure that this first
        // arrangement is tested too.
        std::vector<int> input{0, 1, 2};
        do {
            // A new one for each arrangement, since events added earlier stay in it and would mix
            // with the next input.
            CalendarRefresh refresh;
            QList<QJsonObject> items;
            for (const int i : input)
                items.append(c.items[i]);
            refresh.add(decode(bytes(page(items))));
            QStringList order;
            for (const CalendarEvent &event : refresh.events())
                order.append(event.source.recordID);
            // b starts at 02:00Z and a at 04:00Z.
            EXPECT_EQ(order, (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}))
                << c.name << ", given " << input[0] << input[1] << input[2];
        } while (std::next_permutation(input.begin(), input.end()));
    }
}

TEST(CalendarRefresh, StopsRepeatedTokensAndOverlongListings)
{
    CalendarRefresh looping;
    for (const char *token : {"A", "B"})
        EXPECT_EQ(looping.add(decode(bytes(page({}, QString::fromUtf8(token))))), QString::fromUtf8(token));
    // "A" was not the latest token but the one before it, so comparing with the previous page is
    // not enough: all tokens seen must be remembered, or a longer circle would go unnoticed.
    EXPECT_EQ(failureOf([&] { looping.add(decode(bytes(page({}, QStringLiteral("A"))))); }), K::PaginationLoop);

    for (const bool lastHasToken : {true, false}) {
        CalendarRefresh refresh;
        // Adds 99 pages with different tokens, "t1" to "t99", so that the loop check cannot be
        // what stops the listing.
        for (int p = 1; p < 100; ++p)
            ASSERT_TRUE(refresh.add(decode(bytes(page({}, QStringLiteral("t%1").arg(p))))));
        // The hundredth page is still allowed if it is the last. With a token it asks for one more
        // and is refused, without one it is accepted and its event appears in the result.
        const CalendarPage hundredth =
            decode(bytes(page({timed("x", "2026-03-05T09:00:00Z")},
                              lastHasToken ? std::optional(QStringLiteral("t100")) : std::nullopt)));
        if (lastHasToken) {
            EXPECT_EQ(failureOf([&] { refresh.add(hundredth); }), K::PageLimit);
        } else {
            EXPECT_EQ(refresh.add(hundredth), std::nullopt);
            EXPECT_EQ(refresh.events().size(), 1);
        }
    }
}

TEST(CalendarRefresh, TextsOrderByCodePointAfterNormalisation)
{
    // Builds events without a start, so the comparison has to use the scheduled-start texts, and
    // the keys where those are equal. Apart from the text only the id varies, and with it the end
    // of the key.
    auto event = [](const QString &scheduled, const QString &id) {
        CalendarEvent e;
        e.source = MeetingSource(QStringLiteral("googlecalendar"), account, calendar, id, std::nullopt, scheduled,
                                 std::nullopt, false);
        return e;
    };
    // U+1F600 (a surrogate pair) is above U+FFFD, though its first UTF-16
    // unit is below it.
    EXPECT_TRUE(CalendarRefresh::comesBefore(event(QStringLiteral("\uFFFD"), QStringLiteral("a")),
                                             event(QStringLiteral("\U0001F600"), QStringLiteral("a"))));
    // "é" written as e + U+0301 equals the precomposed form; the keys decide.
    EXPECT_TRUE(CalendarRefresh::comesBefore(event(QStringLiteral("e\u0301"), QStringLiteral("a")),
                                             event(QStringLiteral("\u00E9"), QStringLiteral("b"))));
    // With equal texts, the key ending in "b" does not come before the one ending in "a".
    EXPECT_FALSE(CalendarRefresh::comesBefore(event(QStringLiteral("\u00E9"), QStringLiteral("b")),
                                              event(QStringLiteral("e\u0301"), QStringLiteral("a"))));
}
