#include "records/Meeting.h"

#include "base/Uuid.h"
#include "json/JsonRecord.h"
#include "records/MeetingStatus.h"
#include "text/TextEquality.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace kolvi {
namespace {

// Every member but the turns, which a record's reader takes first.
constexpr auto fieldsBeforeTurns = std::tuple{
    json::field("attendees", &Meeting::attendees),
    json::field("audioFilename", &Meeting::audioFilename),
    json::field("createdAt", &Meeting::createdAt),
    json::field("generatedNotes", &Meeting::generatedNotes),
    json::field("id", &Meeting::id),
    json::field("importedContent", &Meeting::importedContent),
    json::field("notes", &Meeting::notes),
    json::field("source", &Meeting::source),
    json::field("speakerNames", &Meeting::speakerNames),
    json::field("status", &Meeting::status),
    json::field("title", &Meeting::title),
};
constexpr auto fields = std::tuple_cat(fieldsBeforeTurns, std::tuple{json::field("turns", &Meeting::turns)});

} // namespace

Meeting::Meeting(QString meetingTitle)
    : id(newUuid())
    , title(std::move(meetingTitle))
    , createdAt(Timestamp::now())
    , status(MeetingStatus::ready)
{
}

QString Meeting::speakerName(const QString &label) const
{
    if (!speakerNames)
        return label;
    if (const auto exact = speakerNames->constFind(label); exact != speakerNames->cend())
        return *exact;
    for (auto it = speakerNames->cbegin(); it != speakerNames->cend(); ++it) {
        if (textEquals(it.key(), label))
            return it.value();
    }
    return label;
}

QString Meeting::timestamp(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return QStringLiteral("00:00");
    // 2^63 is the first double past the largest 64-bit count.
    constexpr double limit = 9223372036854775808.0;
    const long long whole = seconds >= limit ? std::numeric_limits<long long>::max()
                                             : static_cast<long long>(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld", whole / 60, whole % 60);
    return QString::fromLatin1(text);
}

void Meeting::toJson(JsonWriter &writer) const
{
    json::write(writer, *this, fields);
}

Meeting Meeting::fromJson(const JsonObject &object)
{
    // The transcript first: a draft's sources are its texts, and they point
    // at its words as they are read instead of keeping them twice. A record
    // whose transcript cannot be read is read member by member in order, so
    // that the first failure is the one reported.
    std::optional<TurnList> turns;
    std::vector<std::string_view> turnIds; // as written, for the sources' own
    try {
        turns = TurnList::fromJson(object.required("turns").toArray(), &turnIds);
    } catch (const DecodingFailure &) {
        return json::read<Meeting>(object, fields);
    }
    const NoteSourceList::ReadAlongside alongside(*turns, turnIds);
    Meeting meeting = json::read<Meeting>(object, fieldsBeforeTurns);
    meeting.turns = std::move(*turns);
    return meeting;
}

} // namespace kolvi
