/*
 * Reads and writes the connector settings as JSON through one field table used in both directions,
 * and supplies the defaults for settings made from nothing.
 */
#include "connectors/ConnectorSettings.h"

#include "base/Uuid.h"
#include "json/JsonRecord.h"

namespace kolvi {
namespace {

// Renaming a key here makes files written earlier unreadable, since every member is required.
constexpr auto fields = std::tuple{
    json::field("calendarAccountID", &ConnectorSettings::calendarAccountID),
    json::field("calendarAuthConfig", &ConnectorSettings::calendarAuthConfig),
    json::field("calendarID", &ConnectorSettings::calendarID),
    json::field("granolaAccountID", &ConnectorSettings::granolaAccountID),
    json::field("granolaAuthConfig", &ConnectorSettings::granolaAuthConfig),
    json::field("userID", &ConnectorSettings::userID),
};

} // namespace

// Each call draws a fresh identity, so two default-made settings compare unequal, and the identity
// lasts only if the settings are saved and read back.
ConnectorSettings::ConnectorSettings()
    : userID(uuidText(newUuid()))
    , calendarID(QStringLiteral("primary"))
{
}

void ConnectorSettings::toJson(JsonWriter &writer) const
{
    json::write(writer, *this, fields);
}

ConnectorSettings ConnectorSettings::fromJson(const JsonObject &object)
{
    return json::read<ConnectorSettings>(object, fields);
}

QByteArray ConnectorSettings::encoded() const
{
    return JsonWriter::encode(*this);
}

ConnectorSettings ConnectorSettings::decode(QByteArrayView bytes)
{
    return decodeJson<ConnectorSettings>(bytes);
}

} // namespace kolvi
