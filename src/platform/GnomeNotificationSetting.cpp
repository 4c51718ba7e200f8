/*
 * Turns an application id into its settings path and reads the switch stored there. Schema and key
 * are looked up first, because GLib ends the process when asked for one that is not installed.
 */
#include "GnomeNotificationSetting.h"

#include "GLibCall.h"

#include <QRegularExpression>

#include <gio/gio.h>

namespace kolvi::GnomeNotificationSetting {

namespace {

constexpr const char *schemaId = "org.gnome.desktop.notifications.application";

} // namespace

QString path(const QString &applicationId)
{
    // Lower-casing comes first, or capitals would become dashes; runs are merged last, as the
    // replacement creates them. "Org.Example.My__App" gives "org-example-my-app".
    QString id = applicationId.toLower();
    static const QRegularExpression other(QStringLiteral("[^a-z0-9-]"));
    static const QRegularExpression dashes(QStringLiteral("-{2,}"));
    id.replace(other, QStringLiteral("-"));
    id.replace(dashes, QStringLiteral("-"));
    return QStringLiteral("/org/gnome/desktop/notifications/application/") + id + QLatin1Char('/');
}

bool switchedOff(const QString &applicationId)
{
    if (applicationId.isEmpty())
        return false;
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    if (!source)
        return false;
    // TRUE searches the parent sources too. The lookup returns a reference, which is released
    // below on every path.
    GSettingsSchema *schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (!schema)
        return false;
    const bool hasKey = g_settings_schema_has_key(schema, "enable");
    g_settings_schema_unref(schema);
    if (!hasKey)
        return false;
    const QByteArray settingsPath = path(applicationId).toUtf8();
    const GObjectPtr<GSettings> settings(g_settings_new_with_path(schemaId, settingsPath.constData()));
    return settings && !g_settings_get_boolean(settings.get(), "enable");
}

} // namespace kolvi::GnomeNotificationSetting
