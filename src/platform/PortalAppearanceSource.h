#pragma once

#include "AppearanceSource.h"

#include <QDBusConnection>

class QDBusPendingCallWatcher;
class QDBusVariant;

namespace kolvi {

// The desktop's colour scheme from the freedesktop settings portal
// (org.freedesktop.portal.Settings, namespace "org.freedesktop.appearance",
// key "color-scheme"): 1 is dark; 0 (no preference), 2 (light), another
// value, another type or no portal at all is light. The first value is read
// asynchronously, so the source starts light; later changes come with the
// portal's SettingChanged signal.
class PortalAppearanceSource : public AppearanceSource {
    Q_OBJECT

public:
    explicit PortalAppearanceSource(const QDBusConnection &bus = QDBusConnection::sessionBus(),
                                    QObject *parent = nullptr);

    bool dark() const override { return m_dark; }

    // Whether a portal value decides `dark`: the first read answered, or a
    // change arrived.
    bool answered() const noexcept { return m_answered; }

    // The scheme value as the portal sends it, unwrapped from its variants;
    // true for dark.
    static bool isDark(const QVariant &value);

Q_SIGNALS:
    // The first read ended, with or without a value.
    void readFinished();

private Q_SLOTS:
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void readAnswered(QDBusPendingCallWatcher *watcher);
    void apply(bool dark);

    QDBusConnection m_bus;
    bool m_dark = false;
    bool m_answered = false;
};

} // namespace kolvi
