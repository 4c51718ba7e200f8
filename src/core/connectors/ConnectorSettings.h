#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kolvi {

class JsonObject;
class JsonWriter;

// Which identity and which connected accounts the application uses with the
// connector service: the file "connections.json". An empty text means "not
// set". Holds no secret: the service key lives in the keyring.
struct ConnectorSettings {
    QString userID;             // the user the service knows this application's connections by
    QString calendarAuthConfig; // the service's authorization configuration for Google Calendar
    QString calendarAccountID;  // the connected Google Calendar account
    QString calendarID;         // the Google Calendar to list
    QString granolaAuthConfig;  // the authorization configuration for Granola
    QString granolaAccountID;   // the connected Granola account

    // A new identity (a random UUID, upper case), the calendar "primary",
    // nothing else set.
    ConnectorSettings();

    // All six members, empty ones included; every one is required on
    // reading (a missing, null or non-text member fails the whole file),
    // other members are ignored.
    void toJson(JsonWriter &writer) const;
    static ConnectorSettings fromJson(const JsonObject &object);

    // The compact file form, and its strict reading (throws DecodingFailure).
    QByteArray encoded() const;
    static ConnectorSettings decode(QByteArrayView bytes);

    friend bool operator==(const ConnectorSettings &, const ConnectorSettings &) = default;
};

} // namespace kolvi
