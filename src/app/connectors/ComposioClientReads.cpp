// The reads the application makes through the connector client: Granola's
// meeting listing, details and transcripts, and Google Calendar pages.
#include "connectors/ComposioClient.h"

#include "base/Uuid.h"
#include "calendar/CalendarPage.h"
#include "calendar/CalendarRefresh.h"
#include "connectors/ConnectorFailure.h"
#include "json/JsonCopy.h"
#include "json/JsonReader.h"
#include "json/JsonWriter.h"

namespace kolvi {
namespace {

// Has the signature of Arguments, so granola can use it directly. It writes one object, with both
// kinds of involvement switched on in a nested object and the time range as a text beside it.
void granolaListingArguments(JsonWriter &writer)
{
    writer.beginObject();
    writer.key("involvement");
    writer.beginObject();
    writer.field("captured_by_me", true);
    writer.field("listed_as_participant", true);
    writer.endObject();
    writer.key("time_range");
    writer.string("last_30_days");
    writer.endObject();
}

// The texts of a content list whose every part is a text part; nothing for
// any other value.
std::optional<QString> textParts(const JsonObject &result)
{
    const auto content = result.member("content");
    if (!content || content->type() != JsonValue::Type::List)
        return std::nullopt;
    const JsonArray parts = content->toArray();
    // An empty list counts as no text, so the caller shows the JSON and not an empty result.
    if (parts.size() == 0)
        return std::nullopt;
    // forEach runs over the whole list, so this flag stands in for a break: after the first part
    // of another kind, the remaining calls return at once.
    bool allText = true;
    QStringList texts;
    parts.forEach([&](const JsonValue &part) {
        if (!allText || part.type() != JsonValue::Type::Object) {
            allText = false;
            return;
        }
        const JsonObject object = part.toObject();
        const auto type = object.member("type");
        if (!type || type->type() != JsonValue::Type::Text || type->toText() != u"text") {
            allText = false;
            return;
        }
        const auto text = object.member("text");
        // A text part without a usable text is skipped and does not spoil the list: parts with
        // "A", no text and "B" give "A", a blank line and "B". If no part has one, the result is
        // an empty text, which still differs from nothing.
        if (text && text->type() == JsonValue::Type::Text)
            texts.append(text->toText());
    });
    if (!allText)
        return std::nullopt;
    return texts.join(QStringLiteral("\n\n"));
}

} // namespace

QString ComposioClient::readableArtifact(QByteArrayView data)
{
    JsonParser parser;
    const JsonValue value = parser.parse(data);
    if (value.type() == JsonValue::Type::Text)
        return value.toText();
    if (value.type() == JsonValue::Type::Object) {
        const JsonObject result = value.toObject();
        const auto isError = result.member("isError");
        // Tested before the text parts, because an error can carry its message in them and would
        // otherwise be returned as meeting content.
        if (isError && isError->type() == JsonValue::Type::Boolean && isError->toBoolean())
            throw ConnectorFailure(QStringLiteral("Granola returned an error. Check plan and meeting access."));
        if (auto text = textParts(result))
            return *text;
    }
    JsonWriter writer(JsonWriter::Style::Pretty, data.size() * 2);
    writer.setEscapeSlashes(true);
    copyJson(writer, value);
    QByteArray text = writer.take();
    // Removes one line break at the end, if the writer left one, so the text ends with its last
    // bracket or value.
    if (text.endsWith('\n'))
        text.chop(1);
    return QString::fromUtf8(text);
}

// Picks the tool from the two last parameters: no meeting id means the listing, whatever
// `transcript` says; with an id, `transcript` chooses between transcript and details.
QCoro::Task<QString> ComposioClient::granola(QString accountID, QString userID, std::optional<QString> meetingID,
                                             bool transcript)
{
    co_await account(accountID, granolaToolkit, userID);
    // The id is checked here, after the account request, so a bad connection is reported ahead of
    // a bad meeting id.
    if (meetingID && !parseUuid(*meetingID))
        throw ConnectorFailure(QStringLiteral("Granola meeting IDs must be UUIDs from the meeting listing."));

    QString tool;
    Arguments arguments;
    if (!meetingID) {
        tool = QStringLiteral("GRANOLA_MCP_LIST_MEETINGS");
        arguments = granolaListingArguments;
    } else if (!transcript) {
        tool = QStringLiteral("GRANOLA_MCP_GET_MEETINGS");
        // The details tool takes a list of ids, so the single one is wrapped in an array; the
        // transcript tool below takes it as a plain field.
        arguments = [id = *meetingID](JsonWriter &writer) {
            writer.beginObject();
            writer.key("meeting_ids");
            writer.beginArray();
            writer.string(id);
            writer.endArray();
            writer.endObject();
        };
    } else {
        tool = QStringLiteral("GRANOLA_MCP_GET_MEETING_TRANSCRIPT");
        arguments = [id = *meetingID](JsonWriter &writer) {
            writer.beginObject();
            writer.field("meeting_id", id);
            writer.endObject();
        };
    }
    const QByteArray data = co_await execute(tool, accountID, userID, granolaVersion, std::move(arguments));
    co_return readableArtifact(data);
}

// Describes one page of at most 250 events. In Google Calendar's terms, singleEvents turns a
// recurring event into its separate occurrences, and showDeleted includes cancelled ones, so the
// refresh gets to see cancellations too.
void ComposioClient::calendarArguments(JsonWriter &writer, const QString &calendarID, Timestamp from, Timestamp to,
                                       const std::optional<QString> &pageToken, const QString &localTimeZone)
{
    writer.beginObject();
    writer.field("calendarId", calendarID);
    writer.field("maxResults", qint64(250));
    writer.field("pageToken", pageToken);
    writer.field("showDeleted", true);
    writer.field("singleEvents", true);
    writer.field("timeMax", to.internetText());
    writer.field("timeMin", from.internetText());
    writer.field("timeZone", localTimeZone);
    writer.endObject();
}

QCoro::Task<QList<CalendarEvent>> ComposioClient::calendar(QString accountID, QString userID, QString calendarID,
                                                           Timestamp from, Timestamp to, QString localTimeZone)
{
    // Equal moments are refused as well, before anything is sent.
    if (!(from < to))
        throw ConnectorFailure(QStringLiteral("The end date must be after the start date."));
    co_await account(accountID, calendarToolkit, userID);

    CalendarRefresh refresh;
    std::optional<QString> token;
    // The first page has no token, so the body runs before the test. A page with few events does
    // not end the loop; only a missing next token does.
    do {
        // Captures the token by value, so each request keeps the one for its own page when the
        // variable is overwritten below.
        Arguments arguments = [calendarID, from, to, token, localTimeZone](JsonWriter &writer) {
            calendarArguments(writer, calendarID, from, to, token, localTimeZone);
        };
        const QByteArray data = co_await execute(QStringLiteral("GOOGLECALENDAR_EVENTS_LIST"), accountID, userID,
                                                 calendarVersion, std::move(arguments));
        // The refresh collects the events across pages and hands back the token for the next one.
        // A failure on a later page leaves by exception and discards the earlier pages, so callers
        // do not get a partial list.
        token = refresh.add(CalendarPage::decode(data, accountID, calendarID, localTimeZone));
    } while (token);
    co_return std::move(refresh).events();
}

} // namespace kolvi
