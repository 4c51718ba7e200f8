#pragma once

#include "base/Timestamp.h"

#include <QString>

#include <optional>

namespace kolvi {

class JsonObject;
class JsonWriter;

// Where a meeting or a call came from: a calendar event or an imported record.
struct MeetingSource {
    QString provider;    // "googlecalendar", "eventkit", "granola_mcp", or any other text
    QString accountID;
    QString containerID;
    QString recordID;
    Timestamp importedAt; // when this value was made
    std::optional<QString> sourceURL;
    std::optional<QString> scheduledStart;
    std::optional<QString> scheduledEnd;
    bool cancelled = false;

    MeetingSource() = default;
    // Stamps `importedAt` with the current time.
    MeetingSource(QString provider, QString accountID, QString containerID, QString recordID,
                  std::optional<QString> sourceURL, std::optional<QString> scheduledStart,
                  std::optional<QString> scheduledEnd, bool cancelled);

    // The identity of the outside record: provider, account, container and
    // record joined by "|", with no escaping.
    QString key() const;

    void toJson(JsonWriter &writer) const;
    static MeetingSource fromJson(const JsonObject &object);

    friend bool operator==(const MeetingSource &, const MeetingSource &);
};

} // namespace kolvi
