/*
 * Records where a meeting came from, gives that origin a text key, and reads, writes and compares
 * it. The key covers just the four identifying parts, whereas equality looks at all the fields, so
 * two sources can share a key and still be unequal.
 */
#include "records/MeetingSource.h"

#include "json/JsonRecord.h"
#include "text/TextEquality.h"

#include <utility>

namespace kolvi {
namespace {

constexpr auto fields = std::tuple{
    json::field("accountID", &MeetingSource::accountID),
    json::field("cancelled", &MeetingSource::cancelled),
    json::field("containerID", &MeetingSource::containerID),
    json::field("importedAt", &MeetingSource::importedAt),
    json::field("provider", &MeetingSource::provider),
    json::field("recordID", &MeetingSource::recordID),
    json::field("scheduledEnd", &MeetingSource::scheduledEnd),
    json::field("scheduledStart", &MeetingSource::scheduledStart),
    json::field("sourceURL", &MeetingSource::sourceURL),
};

} // namespace

// Takes the import time from the clock, so two sources built from the same arguments at different
// moments can compare unequal.
MeetingSource::MeetingSource(QString providerName, QString account, QString container, QString record,
                             std::optional<QString> url, std::optional<QString> start,
                             std::optional<QString> end, bool isCancelled)
    : provider(std::move(providerName))
    , accountID(std::move(account))
    , containerID(std::move(container))
    , recordID(std::move(record))
    , importedAt(Timestamp::now())
    , sourceURL(std::move(url))
    , scheduledStart(std::move(start))
    , scheduledEnd(std::move(end))
    , cancelled(isCancelled)
{
}

// Provider p, account a, container c and record r give "p|a|c|r"; an empty account keeps its
// separator, giving "p||c|r". Schedule, link and cancellation are left out, so changing them keeps
// the key, which is also what CalendarEvent::id() returns.
QString MeetingSource::key() const
{
    return provider + u'|' + accountID + u'|' + containerID + u'|' + recordID;
}

void MeetingSource::toJson(JsonWriter &writer) const
{
    json::write(writer, *this, fields);
}

MeetingSource MeetingSource::fromJson(const JsonObject &object)
{
    return json::read<MeetingSource>(object, fields);
}

bool operator==(const MeetingSource &a, const MeetingSource &b)
{
    return textEquals(a.provider, b.provider) && textEquals(a.accountID, b.accountID)
        && textEquals(a.containerID, b.containerID) && textEquals(a.recordID, b.recordID)
        && a.importedAt == b.importedAt && textEquals(a.sourceURL, b.sourceURL)
        && textEquals(a.scheduledStart, b.scheduledStart) && textEquals(a.scheduledEnd, b.scheduledEnd)
        && a.cancelled == b.cancelled;
}

} // namespace kolvi
