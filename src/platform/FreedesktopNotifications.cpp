/*
 * Talks to the notification server through asynchronous bus calls awaited in coroutines. Sending
 * first settles whether the body must be escaped, then records the id the server hands back. That
 * set of ids decides which incoming signals are passed on and which notifications can be closed.
 * Both the set and the remembered markup answer belong to one server, so a change of owner clears
 * them together. The object may be deleted while a coroutine waits, so code that uses members
 * after a wait checks a QPointer first.
 */
#include "FreedesktopNotifications.h"

#include "GnomeNotificationSetting.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QPointer>

#include <utility>

namespace kolvi {

namespace {

const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");

} // namespace

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, std::chrono::milliseconds callLimit,
                                                   QObject *parent)
    : DesktopNotifications(parent)
    , m_bus(std::move(bus))
    , m_callLimit(callLimit)
    , m_watcher(new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this))
{
    // Connecting through the well-known name makes the bus connection pass
    // on only the signals whose sender is that name's owner at the time.
    m_bus.connect(service, path, interfaceName, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(service, path, interfaceName, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
    // The watcher reports a server that starts, quits or is replaced through this one signal. The
    // names it carries are not needed, as all three cases are handled alike.
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { ownerChanged(); });
}

FreedesktopNotifications::~FreedesktopNotifications()
{
    // The bus finds the connection to remove by comparing these arguments, so they must stay the
    // same as those in the constructor.
    m_bus.disconnect(service, path, interfaceName, QStringLiteral("ActionInvoked"), this,
                     SLOT(onActionInvoked(uint, QString)));
    m_bus.disconnect(service, path, interfaceName, QStringLiteral("NotificationClosed"), this,
                     SLOT(onNotificationClosed(uint, uint)));
}

QString FreedesktopNotifications::escapeMarkup(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    // A single pass never looks at its own output. With one replacement per character over the
    // whole text, the ampersand would have to go first, or those of freshly written entities would
    // be escaped again.
    for (const QChar c : text) {
        if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

QCoro::Task<bool> FreedesktopNotifications::readsMarkup()
{
    // Answered without a bus call until ownerChanged() forgets the value.
    if (m_bodyMarkup)
        co_return *m_bodyMarkup;
    QPointer<FreedesktopNotifications> self(this);
    const QDBusMessage request =
        QDBusMessage::createMethodCall(service, path, interfaceName, QStringLiteral("GetCapabilities"));
    const QDBusPendingCall call = m_bus.asyncCall(request, int(m_callLimit.count()));
    const QDBusMessage reply = co_await call;
    // Without an answer, escape: a server that shows markup as text shows a
    // few entities, one that reads it would otherwise take outside text for
    // markup.
    bool markup = true;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        markup = reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
    // The object may be gone by now, but the answer lives in the coroutine's frame and can still
    // be returned.
    if (!self)
        co_return markup;
    // Only a real reply is remembered. After an error or a timeout the cautious default serves
    // this one call, and the next notification asks again.
    if (reply.type() == QDBusMessage::ReplyMessage)
        m_bodyMarkup = markup;
    co_return markup;
}

QCoro::Task<std::optional<quint32>> FreedesktopNotifications::notify(DesktopNotification notification)
{
    // The notification is taken by value, so it lives in the coroutine's frame and outlasts both
    // waits below.
    QPointer<FreedesktopNotifications> self(this);
    const bool markup = co_await readsMarkup();
    if (!self)
        co_return std::nullopt;

    // The protocol wants one flat list of alternating keys and labels: two actions make four
    // strings. The key is what comes back in onActionInvoked().
    QStringList actions;
    for (const DesktopNotification::Action &action : std::as_const(notification.actions))
        actions << action.key << action.label;
    QDBusMessage request = QDBusMessage::createMethodCall(service, path, interfaceName, QStringLiteral("Notify"));
    // The order and exact types of these arguments form the call's D-Bus signature, hence the
    // casts. The zero is the id to replace, and asks for a new notification.
    request << notification.appName << uint(0) << notification.icon << notification.title
            << (markup ? escapeMarkup(notification.body) : notification.body) << actions << notification.hints
            << qint32(notification.expireTimeout);
    const QDBusPendingCall call = m_bus.asyncCall(request, int(m_callLimit.count()));
    const QDBusMessage reply = co_await call;
    // A timeout also arrives as an error message, so this test covers it.
    if (!self || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        co_return std::nullopt;
    const QVariant id = reply.arguments().constFirst();
    // toUInt() would quietly convert another type or yield 0, and a wrong id would then enter the
    // set.
    if (id.metaType() != QMetaType::fromType<uint>())
        co_return std::nullopt;
    m_ours.insert(id.toUInt());
    co_return id.toUInt();
}

// The id stays in the set until the server's signal arrives, so closed() is emitted from
// onNotificationClosed() and not from here. Ids already closed, or given by an earlier server, are
// ignored.
void FreedesktopNotifications::close(quint32 id)
{
    if (!m_ours.contains(id))
        return;
    QDBusMessage request =
        QDBusMessage::createMethodCall(service, path, interfaceName, QStringLiteral("CloseNotification"));
    request << uint(id);
    // The server confirms with NotificationClosed; the reply says nothing
    // more.
    m_bus.asyncCall(request, int(m_callLimit.count()));
}

// Any regular reply counts, whatever it holds; an error or a timeout means no. No member is used
// after the wait, so no QPointer is needed.
QCoro::Task<bool> FreedesktopNotifications::reachable()
{
    const QDBusMessage request =
        QDBusMessage::createMethodCall(service, path, interfaceName, QStringLiteral("GetServerInformation"));
    const QDBusPendingCall call = m_bus.asyncCall(request, int(m_callLimit.count()));
    const QDBusMessage reply = co_await call;
    co_return reply.type() == QDBusMessage::ReplyMessage;
}

bool FreedesktopNotifications::switchedOff(const QString &applicationId) const
{
    return GnomeNotificationSetting::switchedOff(applicationId);
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString &actionKey)
{
    if (m_ours.contains(id))
        Q_EMIT actionInvoked(id, actionKey);
}

void FreedesktopNotifications::onNotificationClosed(uint id, uint)
{
    // remove() tells whether the id was there, so closed() is emitted once even if the id was
    // already dropped by ownerChanged().
    if (m_ours.remove(id))
        Q_EMIT closed(id);
}

// Ids belong to the server that gave them: when another program takes the
// name (or the server goes away), none of them is ours any more.
void FreedesktopNotifications::ownerChanged()
{
    m_bodyMarkup.reset();
    // The set is emptied before anything is emitted: a slot that calls back into this object finds
    // the old ids gone, and cannot change the set being walked.
    const QSet<quint32> gone = std::exchange(m_ours, {});
    for (const quint32 id : gone)
        Q_EMIT closed(id);
}

} // namespace kolvi
