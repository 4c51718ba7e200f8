#pragma once

#include <QString>

namespace kolvi {

// GNOME's own switch for the notifications of one application (Settings ›
// Notifications, one row per application): the "enable" key of the
// relocatable GSettings schema org.gnome.desktop.notifications.application
// at /org/gnome/desktop/notifications/application/<id>/, where <id> is the
// application's id (its desktop entry's name) made lower-case, with every
// character other than a-z, 0-9 and "-" turned into "-" and runs of "-"
// made one, as GNOME Shell names it.
namespace GnomeNotificationSetting {

// The settings path of the application with this id.
QString path(const QString &applicationId);

// Whether GNOME keeps this application's notifications off. False where
// GNOME's schema is not installed (another desktop) and while the user never
// switched them off (the key's default is on). Reads the settings backend
// GLib picks (dconf on a desktop).
bool switchedOff(const QString &applicationId);

} // namespace GnomeNotificationSetting
} // namespace kolvi
