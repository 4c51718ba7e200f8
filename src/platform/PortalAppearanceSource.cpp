#include "PortalAppearanceSource.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace kolvi {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString schemeKey = QStringLiteral("color-scheme");

} // namespace

PortalAppearanceSource::PortalAppearanceSource(const QDBusConnection &bus, QObject *parent)
    : AppearanceSource(parent)
    , m_bus(bus)
{
    if (!m_bus.isConnected()) {
        QMetaObject::invokeMethod(this, &PortalAppearanceSource::readFinished, Qt::QueuedConnection);
        return;
    }
    // The slot's D-Bus variant type must be known before the bus can match
    // the signal's arguments to it.
    qRegisterMetaType<QDBusVariant>();
    const bool ok = m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                                  this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    if (!ok)
        qWarning("PortalAppearanceSource: cannot follow the portal's setting changes");

    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    read << appearanceNamespace << schemeKey;
    // A desktop without a portal must not hold anything up: the call fails at
    // once when the name has no owner, and the source stays light meanwhile.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &PortalAppearanceSource::readAnswered);
}

bool PortalAppearanceSource::isDark(const QVariant &value)
{
    QVariant unwrapped = value;
    // Read() answers a variant holding the value, and older portals wrap it
    // once more; a signal's value arrives as a D-Bus variant.
    for (int depth = 0; depth < 4; ++depth) {
        if (unwrapped.metaType() == QMetaType::fromType<QDBusVariant>())
            unwrapped = qvariant_cast<QDBusVariant>(unwrapped).variant();
        else if (unwrapped.metaType() == QMetaType::fromType<QDBusArgument>()) {
            const auto argument = qvariant_cast<QDBusArgument>(unwrapped);
            if (argument.currentType() != QDBusArgument::VariantType)
                return false;
            QDBusVariant inner;
            argument >> inner;
            unwrapped = inner.variant();
        } else
            break;
    }
    return unwrapped.metaType() == QMetaType::fromType<uint>() && unwrapped.toUInt() == 1;
}

void PortalAppearanceSource::readAnswered(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    // A change that came while the read was on its way is newer than its answer.
    if (!reply.isError() && !m_answered) {
        m_answered = true;
        apply(isDark(QVariant::fromValue(reply.value())));
    }
    Q_EMIT readFinished();
}

void PortalAppearanceSource::settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    if (nameSpace != appearanceNamespace || key != schemeKey)
        return;
    m_answered = true;
    apply(isDark(QVariant::fromValue(value)));
}

void PortalAppearanceSource::apply(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
}

} // namespace kolvi
