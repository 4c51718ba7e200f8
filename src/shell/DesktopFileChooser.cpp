/*
 * Asks for a file through the desktop portal over D-Bus and falls back to Qt's dialog when the
 * portal gives no usable reply to the call. openFile() tries viaPortal() first; an empty optional
 * from it means "show the dialog", while a cancelled or failed answer is final. Both ways turn
 * signals into a latch that the coroutine waits on, and the objects receiving those signals live
 * in the coroutine's frame. The portal replies twice: first to the call, with a request path, and
 * later with a Response signal on that path.
 */
#include "DesktopFileChooser.h"

#include "async/Latch.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QUrl>
#include <QUuid>

namespace kolvi::portal {

// The portal's filter: a name and its patterns, each a glob (kind 0) or a
// MIME type (kind 1).
struct Pattern {
    uint kind = 0;
    QString text;

    // The order and types of the fields make up the D-Bus signature, here (us); reading must
    // mirror writing.
    friend QDBusArgument &operator<<(QDBusArgument &argument, const Pattern &pattern)
    {
        argument.beginStructure();
        argument << pattern.kind << pattern.text;
        argument.endStructure();
        return argument;
    }
    friend const QDBusArgument &operator>>(const QDBusArgument &argument, Pattern &pattern)
    {
        argument.beginStructure();
        argument >> pattern.kind >> pattern.text;
        argument.endStructure();
        return argument;
    }
};

struct Filter {
    QString name;
    QList<Pattern> patterns;

    // Nests the patterns, giving the signature (sa(us)) that the portal expects for each filter.
    friend QDBusArgument &operator<<(QDBusArgument &argument, const Filter &filter)
    {
        argument.beginStructure();
        argument << filter.name << filter.patterns;
        argument.endStructure();
        return argument;
    }
    friend const QDBusArgument &operator>>(const QDBusArgument &argument, Filter &filter)
    {
        argument.beginStructure();
        argument >> filter.name >> filter.patterns;
        argument.endStructure();
        return argument;
    }
};

// Receives the Response signal of one portal request.
class Response : public QObject {
    Q_OBJECT

public:
    Latch answered;
    std::optional<uint> code;
    QVariantMap results;

public Q_SLOTS:
    void respond(uint responseCode, const QVariantMap &responseResults)
    {
        // The first answer stands; a later signal changes nothing.
        if (code)
            return;
        code = responseCode;
        results = responseResults;
        answered.open();
    }
};

} // namespace kolvi::portal

// Lets both types be registered with D-Bus and carried in a QVariant, as the options map requires.
Q_DECLARE_METATYPE(kolvi::portal::Pattern)
Q_DECLARE_METATYPE(kolvi::portal::Filter)

namespace kolvi {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString chooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// A portal that is being started by the bus may take a while to answer.
constexpr int portalCallTimeoutMs = 30'000;

void registerPortalTypes()
{
    // The static's initializer runs once, however often a chooser is opened. The signature of a
    // filter is built from that of its patterns, so the element types and their lists all need
    // registering before a message is marshalled.
    static const bool registered = [] {
        qDBusRegisterMetaType<portal::Pattern>();
        qDBusRegisterMetaType<QList<portal::Pattern>>();
        qDBusRegisterMetaType<portal::Filter>();
        qDBusRegisterMetaType<QList<portal::Filter>>();
        return true;
    }();
    Q_UNUSED(registered);
}

QList<portal::Filter> portalFilters(const QList<FileChooser::Filter> &filters)
{
    QList<portal::Filter> list;
    for (const FileChooser::Filter &filter : filters) {
        // "Audio files" with *.wav becomes ("Audio files", [(0, "*.wav")]).
        portal::Filter entry{filter.name, {}};
        for (const QString &pattern : filter.patterns)
            entry.patterns.append({0, pattern});
        list.append(entry);
    }
    return list;
}

} // namespace

DesktopFileChooser::DesktopFileChooser(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

QString DesktopFileChooser::portalParent(const QWindow *window)
{
    if (!window || QGuiApplication::platformName() != QStringLiteral("xcb"))
        return {};
    // The id is written in hexadecimal without a prefix: window 255 gives "x11:ff".
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

QStringList DesktopFileChooser::nameFilters(const QList<Filter> &filters)
{
    QStringList list;
    for (const Filter &filter : filters)
        list.append(filter.name + QStringLiteral(" (") + filter.patterns.join(u' ') + u')');
    return list;
}

QCoro::Task<FileChooser::Answer> DesktopFileChooser::openFile(Request request)
{
    try {
        // A user who cancels in the portal must not be shown a second chooser, so any answer ends
        // the question here.
        if (std::optional<Answer> answer = co_await viaPortal(request))
            co_return *answer;
        co_return co_await viaDialog(request);
    } catch (const std::exception &error) {
        co_return Answer::failed(QString::fromUtf8(error.what()));
    } catch (...) {
        co_return Answer::failed(QStringLiteral("The file chooser could not be shown."));
    }
}

QCoro::Task<std::optional<FileChooser::Answer>> DesktopFileChooser::viaPortal(Request request)
{
    if (!m_bus.isConnected())
        co_return std::nullopt;
    registerPortalTypes();

    // The request's object is named after our connection and a token of our
    // own, so its answer can be awaited before the call returns. Only the
    // portal's answer is taken (the signal's sender is its owner).
    const QString token = QStringLiteral("kolvi_") + QUuid::createUuid().toString(QUuid::Id128);
    // The portal's rule for the path drops the leading colon and replaces dots: connection ":1.42"
    // becomes "1_42".
    const QString sender = m_bus.baseService().mid(1).replace(u'.', u'_');
    QString handle = portalPath + QStringLiteral("/request/") + sender + u'/' + token;
    portal::Response response;
    // Subscribed before the call is sent, otherwise a quick answer could be missed.
    m_bus.connect(portalService, handle, requestInterface, QStringLiteral("Response"), &response,
                  SLOT(respond(uint, QVariantMap)));
    // If the portal leaves the bus, no Response will come; this opens the latch without a code, so
    // the wait does not last until answerLimit.
    QDBusServiceWatcher gone(portalService, m_bus, QDBusServiceWatcher::WatchForUnregistration);
    bool vanished = false;
    QObject::connect(&gone, &QDBusServiceWatcher::serviceUnregistered, &response, [&response, &vanished] {
        vanished = true;
        response.answered.open();
    });

    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("multiple"), false}};
    const QList<portal::Filter> filters = portalFilters(request.filters);
    if (!filters.isEmpty()) {
        options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
        // The preselected filter has to be one of those offered, hence the first of the same list.
        options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.first()));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, chooserInterface,
                                                       QStringLiteral("OpenFile"));
    call << portalParent(request.parent) << request.title << options;

    Latch replied;
    QDBusMessage reply;
    // The watcher is a child of the latch and goes with it when this coroutine ends.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, portalCallTimeoutMs), &replied);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &replied, [&reply, &replied, watcher] {
        reply = watcher->reply();
        replied.open();
    });
    // Waits one second longer than the call itself (31 s against 30 s), so that the bus's own
    // timeout error normally arrives first. If nothing arrives, reply keeps its invalid type and
    // the dialog is used.
    co_await replied.wait(std::chrono::milliseconds(portalCallTimeoutMs + 1000));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        // No portal here (or it refused the request): Qt's dialog instead.
        m_bus.disconnect(portalService, handle, requestInterface, QStringLiteral("Response"), &response,
                         SLOT(respond(uint, QVariantMap)));
        co_return std::nullopt;
    }
    // An older portal names the request itself.
    const QString named = qvariant_cast<QDBusObjectPath>(reply.arguments().first()).path();
    if (!named.isEmpty() && named != handle) {
        m_bus.disconnect(portalService, handle, requestInterface, QStringLiteral("Response"), &response,
                         SLOT(respond(uint, QVariantMap)));
        // The later disconnect and the Close call must use the path the portal really chose.
        handle = named;
        m_bus.connect(portalService, handle, requestInterface, QStringLiteral("Response"), &response,
                      SLOT(respond(uint, QVariantMap)));
    }

    const bool answered = co_await response.answered.wait(answerLimit);
    m_bus.disconnect(portalService, handle, requestInterface, QStringLiteral("Response"), &response,
                     SLOT(respond(uint, QVariantMap)));
    // No code means either that the time ran out or that the portal vanished. An answer received
    // before it vanished still has its code and is handled below.
    if (!answered || !response.code) {
        if (!vanished) {
            // Nobody answered in all that time: the chooser goes.
            m_bus.call(QDBusMessage::createMethodCall(portalService, handle, requestInterface, QStringLiteral("Close")),
                       QDBus::NoBlock);
            co_return Answer::cancelled();
        }
        co_return Answer::failed(QStringLiteral("The file chooser closed before a file was chosen."));
    }
    // 0: chosen; 1: cancelled by the user; 2: ended some other way.
    if (*response.code != 0)
        co_return Answer::cancelled();
    // A missing or empty list counts as cancelled. Only one file was asked for, so the first
    // address is enough.
    const QStringList uris = response.results.value(QStringLiteral("uris")).toStringList();
    if (uris.isEmpty())
        co_return Answer::cancelled();
    const QUrl chosen(uris.first());
    if (!chosen.isLocalFile())
        co_return Answer::failed(QStringLiteral("Only a file on this computer can be opened."));
    co_return Answer::chosen(chosen.toLocalFile());
}

QCoro::Task<FileChooser::Answer> DesktopFileChooser::viaDialog(Request request)
{
    auto *dialog = new QFileDialog(nullptr, request.title, QDir::homePath());
    // The dialog deletes itself on closing, so after the wait it is reached only through the
    // QPointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("fileChooser"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!request.filters.isEmpty())
        dialog->setNameFilters(nameFilters(request.filters));
    if (request.parent) {
        // A widget dialog over a Qt Quick window: tied at the window level.
        dialog->winId();
        // Without the winId() call above, which creates the native window, there may be no handle
        // to tie to the parent.
        if (QWindow *window = dialog->windowHandle())
            window->setTransientParent(request.parent);
    }

    Latch closed;
    // Stays empty unless a file is selected, so any other way of closing reads as cancelled.
    std::optional<QString> path;
    QObject::connect(dialog, &QFileDialog::fileSelected, &closed, [&path](const QString &file) { path = file; });
    QObject::connect(dialog, &QDialog::finished, &closed, &Latch::open);
    // Also ends the wait if the dialog is destroyed without finishing.
    QObject::connect(dialog, &QObject::destroyed, &closed, &Latch::open);
    const QPointer<QFileDialog> shown(dialog);
    dialog->open();
    const bool answered = co_await closed.wait(answerLimit);
    // After a timeout the dialog is still open and has to be taken down here.
    if (shown) {
        shown->close();
        // Its signals must not reach the latch once this frame is gone.
        QObject::disconnect(shown, nullptr, &closed, nullptr);
    }
    if (!answered || !path || path->isEmpty())
        co_return Answer::cancelled();
    co_return Answer::chosen(*path);
}

} // namespace kolvi

#include "DesktopFileChooser.moc"
