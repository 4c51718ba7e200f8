/*
 * Reads the enabled calendars of Evolution Data Server with coroutines on the main thread.
 * events() gets the registry through reachable(), matches the open calendars to the enabled
 * sources, and then opens, watches and reads one calendar after another. The backend may be
 * destroyed while a coroutine waits, so after a wait the QPointer is checked before `d` is used
 * again. The service calls share one cancellable: a timeout that renews it also ends the calls of
 * other reads in flight. Changes of sources, views and backends come back as changed().
 */
#include "EdsCalendarBackend.h"

#include "CalendarPeople.h"
#include "EdsLibrary.h"
#include "GLibCall.h"
#include "base/SignalWait.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace kolvi {
namespace {

// The code below calls the calendar service's functions by their own names,
// also through the headers' macros (E_CAL_CLIENT() calls
// e_cal_client_get_type()). These objects, found before the headers'
// declarations, make each such call through the loaded library; reachable()
// loads it before any of them is made.
template <auto Function>
struct EdsCall {
    template <class... Arguments>
    decltype(auto) operator()(Arguments &&...arguments) const
    {
        // Function selects the member of the loaded library that holds the entry point.
        // decltype(auto) passes the result on with its exact type, void included.
        return (EdsLibrary::loaded().*Function)(std::forward<Arguments>(arguments)...);
    }
};
#define KOLVI_EDS_FUNCTION(name) constexpr EdsCall<&EdsLibrary::name> name{};
#include "EdsFunctions.inc"
#undef KOLVI_EDS_FUNCTION

using namespace std::chrono_literals;

// The registry service may be started by D-Bus activation first.
constexpr auto registryLimit = 30s;
// Opening a calendar, or a view of it, at the calendar service.
constexpr auto openLimit = 30s;
// One calendar's instances in the range.
constexpr auto readLimit = 60s;

// Text handed over by GLib functions must go back through g_free(), not delete.
struct GFree {
    void operator()(gpointer memory) const noexcept { g_free(memory); }
};
using GText = std::unique_ptr<gchar, GFree>;

// For borrowed text: nothing is freed here. Null and "" both count as absent.
std::optional<QString> presentText(const gchar *text)
{
    if (!text || !*text)
        return std::nullopt;
    return QString::fromUtf8(text);
}

// For text the caller owns: it is freed on return, so the pointer must not be used afterwards.
// Null gives an empty string.
QString ownedText(gchar *text)
{
    GText owned(text);
    return owned ? QString::fromUtf8(owned.get()) : QString();
}

// "20261215T000000Z", the form of the calendar service's time queries.
QByteArray queryTime(Timestamp moment)
{
    // floor() rounds towards the past on both sides of 1970: -0.5 becomes -1, where a bare cast
    // would give 0. unixTime() rounds the same way, so the view and the instance read cover the
    // same range.
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(moment.unixSeconds())), Qt::UTC)
        .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"))
        .toLatin1();
}

time_t unixTime(Timestamp moment) { return static_cast<time_t>(std::floor(moment.unixSeconds())); }

// The user's own addresses, compared without regard to letter case.
bool isOwnAddress(const std::optional<QString> &email, const QStringList &ownAddresses)
{
    // The empty check matters because a bare "mailto:" yields an e-mail that is present but empty.
    return email && !email->isEmpty() && ownAddresses.contains(*email, Qt::CaseInsensitive);
}

ICalTimezone *localZone()
{
    // UTC stands in when the system's zone is not known, so that floating times can still be
    // placed.
    ICalTimezone *zone = e_cal_util_get_system_timezone();
    return zone ? zone : i_cal_timezone_get_utc_timezone();
}

// An instance time as a moment: in its own zone, in UTC, or (floating times
// and dates) in the computer's zone.
Timestamp momentOf(const ICalTime *time)
{
    const ICalTimezone *zone = i_cal_time_get_timezone(time);
    // Without a zone the conversion would take the time as UTC. A floating 09:00 on a computer two
    // hours ahead of UTC has to become 07:00 UTC, so the local zone is filled in; a time already
    // in UTC needs none.
    if (!zone && !i_cal_time_is_utc(time))
        zone = localZone();
    return Timestamp::fromUnixSeconds(static_cast<double>(i_cal_time_as_timet_with_zone(time, zone)));
}

// What the instance callback of one calendar's read needs, and what it
// gathers. Shared by the reading coroutine and GLib's callbacks, which may
// outlive it.
struct InstanceReading {
    QString calendarID;
    QString accountTitle;
    QStringList ownAddresses;
    QList<CalendarItem> items;
    // Set once the service has finished with this read, whether or not a coroutine is waiting.
    // events() tells a finished read from a timed-out one by it.
    bool done = false;
    // A QPointer because the waiting coroutine owns the completion and may have given up and
    // released it before GLib's last callback comes.
    QPointer<GLibCompletion> completion;
};
using InstanceReadingRef = std::shared_ptr<InstanceReading>;

// Serves attendees and the organizer alike. An address without the "mailto:" scheme leaves the
// e-mail absent, and such a person is not recognized as the user.
CalendarItem::Person personOf(const gchar *commonName, const gchar *address, const QStringList &ownAddresses)
{
    CalendarItem::Person person;
    person.name = presentText(commonName);
    if (address)
        person.email = CalendarPeople::email(QString::fromUtf8(address));
    person.isCurrentUser = isOwnAddress(person.email, ownAddresses);
    return person;
}

QList<CalendarItem::Person> peopleOf(ECalComponent *component, const QStringList &ownAddresses)
{
    QList<CalendarItem::Person> attendees;
    GSList *list = e_cal_component_get_attendees(component);
    for (GSList *link = list; link; link = link->next) {
        const auto *attendee = static_cast<const ECalComponentAttendee *>(link->data);
        CalendarItem::Person person = personOf(e_cal_component_attendee_get_cn(attendee),
                                                  e_cal_component_attendee_get_value(attendee), ownAddresses);
        person.declined = e_cal_component_attendee_get_partstat(attendee) == I_CAL_PARTSTAT_DECLINED;
        const ICalParameterCutype type = e_cal_component_attendee_get_cutype(attendee);
        // A missing type means a person; rooms, resources and groups are not.
        person.isRoom = type == I_CAL_CUTYPE_ROOM || type == I_CAL_CUTYPE_RESOURCE || type == I_CAL_CUTYPE_GROUP;
        attendees.append(person);
    }
    // The list and its elements belong to this function. GLib needs a plain function address here,
    // which the EdsCall object of that name is not, so the pointer is taken from the loaded
    // library.
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(EdsLibrary::loaded().e_cal_component_attendee_free));

    std::optional<CalendarItem::Person> organizer;
    if (ECalComponentOrganizer *found = e_cal_component_get_organizer(component)) {
        organizer = personOf(e_cal_component_organizer_get_cn(found), e_cal_component_organizer_get_value(found),
                             ownAddresses);
        e_cal_component_organizer_free(found);
    }
    // An organizer who is also an attendee keeps the attendee's entry, and with it the declined
    // and room marks, which are not set on the organizer's own.
    return CalendarPeople::withOrganizer(std::move(attendees), organizer);
}

// A component may carry several descriptions; they are joined by line breaks, so "A" and "B" give
// "A\nB". Null values are skipped, and the notes are absent when no value remains.
std::optional<QString> notesOf(ECalComponent *component)
{
    GSList *list = e_cal_component_get_descriptions(component);
    QStringList parts;
    for (GSList *link = list; link; link = link->next) {
        if (const gchar *value = e_cal_component_text_get_value(static_cast<const ECalComponentText *>(link->data)))
            parts.append(QString::fromUtf8(value));
    }
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(EdsLibrary::loaded().e_cal_component_text_free));
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1Char('\n'));
}

// GLib calls this for one occurrence at a time. Returning TRUE asks for the next one, so a
// component that cannot be read is skipped without ending the calendar's read.
gboolean collectInstance(ICalComponent *icalComponent, ICalTime *start, ICalTime *end, gpointer userData,
                         GCancellable *, GError **)
{
    InstanceReading &reading = **static_cast<InstanceReadingRef *>(userData);
    // The new component takes ownership of what it is given, while the callback's component is
    // only lent; hence the clone.
    GObjectPtr<ECalComponent> component(e_cal_component_new_from_icalcomponent(i_cal_component_clone(icalComponent)));
    if (!component)
        return TRUE;
    CalendarItem item;
    // The occurrences of a repeating event share this UID; their start times tell them apart.
    item.id = QString::fromUtf8(e_cal_component_get_uid(component.get()));
    item.calendarID = reading.calendarID;
    item.accountTitle = reading.accountTitle;
    if (ECalComponentText *summary = e_cal_component_get_summary(component.get())) {
        if (const gchar *value = e_cal_component_text_get_value(summary))
            item.title = QString::fromUtf8(value);
        e_cal_component_text_free(summary);
    }
    // The times come from the callback's arguments, which describe this occurrence.
    item.start = momentOf(start);
    item.end = momentOf(end);
    item.isAllDay = i_cal_time_is_date(start);
    item.people = peopleOf(component.get(), reading.ownAddresses);
    const QString url = ownedText(e_cal_component_get_url(component.get()));
    // An empty URL counts as none, whereas an empty location below is kept.
    if (!url.isEmpty())
        item.url = QUrl(url);
    item.notes = notesOf(component.get());
    GText location(e_cal_component_get_location(component.get()));
    if (location)
        item.location = QString::fromUtf8(location.get());
    item.cancelled = e_cal_component_get_status(component.get()) == I_CAL_STATUS_CANCELLED;
    reading.items.append(std::move(item));
    return TRUE;
}

// Runs as the destroy notification of the instance read, after its last callback, and takes back
// the heap-held reference that events() passed in. `done` is set before finish(), since the
// coroutine woken by it looks at that flag.
void instancesRead(gpointer userData)
{
    std::unique_ptr<InstanceReadingRef> reading(static_cast<InstanceReadingRef *>(userData));
    (*reading)->done = true;
    if ((*reading)->completion)
        (*reading)->completion->finish();
}

} // namespace

// One open calendar: its client, and the view that reports changes in the
// range read last.
struct OpenCalendar {
    // Set for the entries events() finds in the map, which is why it takes a reference without a
    // null check.
    GObjectPtr<ECalClient> client;
    QString ownAddress; // the calendar's own address ("cal-email-address")
    // Null until watchCalendar() has succeeded; events() then tries again at its next read, even
    // for an unchanged range.
    GObjectPtr<ECalClientView> view;
    Timestamp viewFrom;
    Timestamp viewTo;
    bool ended = false; // its backend ended; opened again at the next read
};

struct EdsCalendarBackend::Private {
    explicit Private(EdsCalendarBackend *owner) : q(owner) {}
    ~Private();

    void announce() { Q_EMIT q->changed(); }
    void forget(OpenCalendar &calendar);
    void renewCancellable();
    QStringList identityAddresses() const;
    QString accountTitle(ESource *source) const;

    static void onSource(ESourceRegistry *, ESource *source, gpointer self);
    static void onViewObjects(ECalClientView *, gpointer, gpointer self);
    static void onBackendDied(EClient *client, gpointer self);

    // The owner holds this object, so the pointer stays valid for as long as Private exists.
    EdsCalendarBackend *q;
    // Shared by the calls to the service, so cancelling it ends all that are in flight.
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    GObjectPtr<ESourceRegistry> registry;
    // True from before the first wait of a start until its outcome is known, so that callers
    // arriving meanwhile wait instead of starting a second registry.
    bool registryStarting = false;
    std::unique_ptr<GLibCompletion, DeleteLater> registryStarted;
    // Why the registry could not be had at the last attempt; cleared once it is there. events()
    // copies it into its reading.
    QString failure;
    std::map<QString, OpenCalendar> calendars; // by source UID
    // Sources being opened now, each with what finishes when its opening
    // has ended (opened or not), for other reads that need it.
    std::map<QString, std::unique_ptr<GLibCompletion, DeleteLater>> opening;
};

EdsCalendarBackend::Private::~Private()
{
    // Pending calls are cancelled first. The handlers then have to go because they carry this
    // object's address: the client, view or registry may live on through other references and
    // would signal into freed memory.
    g_cancellable_cancel(cancellable.get());
    for (auto &entry : calendars)
        forget(entry.second);
    if (registry)
        g_signal_handlers_disconnect_by_data(registry.get(), this);
}

// Disconnects before releasing, since a running read may hold its own reference to the client. The
// map entry itself stays; the caller erases it.
void EdsCalendarBackend::Private::forget(OpenCalendar &calendar)
{
    if (calendar.view)
        g_signal_handlers_disconnect_by_data(calendar.view.get(), this);
    if (calendar.client)
        g_signal_handlers_disconnect_by_data(calendar.client.get(), this);
    calendar.view.reset();
    calendar.client.reset();
}

// Cancels the calls in flight (one of them took too long) and gives the
// next calls a fresh cancellable.
void EdsCalendarBackend::Private::renewCancellable()
{
    // A cancelled cancellable stays cancelled, so any later call given the old one would fail at
    // once.
    g_cancellable_cancel(cancellable.get());
    cancellable.reset(g_cancellable_new());
}

QStringList EdsCalendarBackend::Private::identityAddresses() const
{
    QStringList addresses;
    // Needs the registry, so it may be called only after reachable() has answered true. The
    // returned sources carry references of their own, dropped with the list below.
    GList *identities = e_source_registry_list_sources(registry.get(), E_SOURCE_EXTENSION_MAIL_IDENTITY);
    for (GList *link = identities; link; link = link->next) {
        auto *identity = static_cast<ESourceMailIdentity *>(
            e_source_get_extension(E_SOURCE(link->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
        if (const gchar *address = e_source_mail_identity_get_address(identity); address && *address)
            addresses.append(QString::fromUtf8(address));
    }
    g_list_free_full(identities, g_object_unref);
    return addresses;
}

// The display name of the account (the parent source) holding a calendar,
// or "Calendar" when it has none.
QString EdsCalendarBackend::Private::accountTitle(ESource *source) const
{
    const gchar *parentUid = e_source_get_parent(source);
    if (parentUid && *parentUid) {
        GObjectPtr<ESource> parent(e_source_registry_ref_source(registry.get(), parentUid));
        if (parent) {
            if (const gchar *name = e_source_get_display_name(parent.get()); name && *name)
                return QString::fromUtf8(name);
        }
    }
    return QStringLiteral("Calendar");
}

void EdsCalendarBackend::Private::onSource(ESourceRegistry *, ESource *source, gpointer self)
{
    // The registry also holds address books and mail accounts, whose changes do not matter here.
    // Collections do: they are the accounts whose names become account titles.
    if (e_source_has_extension(source, E_SOURCE_EXTENSION_CALENDAR) ||
        e_source_has_extension(source, E_SOURCE_EXTENSION_COLLECTION))
        static_cast<Private *>(self)->announce();
}

// Serves the added, modified and removed signals alike. The objects they carry are ignored,
// because readers ask for the whole range again.
void EdsCalendarBackend::Private::onViewObjects(ECalClientView *, gpointer, gpointer self)
{
    static_cast<Private *>(self)->announce();
}

// Only marks the calendar, as this runs inside a signal of the very client that forget() would
// release. The next events() forgets the entry and opens the calendar again, and changed() is what
// prompts that read.
void EdsCalendarBackend::Private::onBackendDied(EClient *client, gpointer self)
{
    auto *d = static_cast<Private *>(self);
    for (auto &entry : d->calendars) {
        if (entry.second.client.get() == E_CAL_CLIENT(client))
            entry.second.ended = true;
    }
    d->announce();
}

EdsCalendarBackend::EdsCalendarBackend(QObject *parent)
    : CalendarBackend(parent)
    , d(std::make_unique<Private>(this))
{
}

EdsCalendarBackend::~EdsCalendarBackend() = default;

// Starts the registry once and keeps it. A failed start leaves no registry and no start under way,
// so a later call tries afresh.
QCoro::Task<bool> EdsCalendarBackend::reachable()
{
    if (d->registry)
        co_return true;
    // The service's answers arrive through GLib's main context. Without it they would not be
    // delivered, and a call could only run into its limit.
    if (!glibRunsOnMainLoop()) {
        d->failure = QStringLiteral("The calendar service is read on the main thread of a Qt event loop that runs "
                                    "GLib's main context, and this one does not (QT_NO_GLIB?).");
        co_return false;
    }
    QPointer<EdsCalendarBackend> self(this);
    if (d->registryStarting) {
        // Another caller is starting the registry: wait for its outcome.
        GLibCompletion *started = d->registryStarted.get();
        co_await SignalWait(started, &GLibCompletion::finished, registryLimit);
        co_return self && d->registry;
    }
    // Has to come before the first service call, since those go through the loaded library.
    if (!EdsLibrary::find()) {
        d->failure = QStringLiteral("The calendar service's libraries (Evolution Data Server) cannot be loaded: ")
                     + QString::fromStdString(EdsLibrary::failure());
        co_return false;
    }
    d->registryStarting = true;
    d->registryStarted.reset(new GLibCompletion);
    GLibCall call;
    e_source_registry_new(d->cancellable.get(), GLibCall::callback(), call.userData());
    GObjectPtr<GAsyncResult> result = co_await call.result(registryLimit);
    // `d` went with the backend, so nothing of it may be touched from here on.
    if (!self)
        co_return false;
    d->registryStarting = false;
    // No result means the limit passed. Renewing ends the abandoned call and leaves a usable
    // cancellable for the next attempt.
    if (!result) {
        d->renewCancellable();
        d->failure = QStringLiteral("The calendar service (Evolution Data Server) did not answer.");
    } else {
        GError *error = nullptr;
        ESourceRegistry *registry = e_source_registry_new_finish(result.get(), &error);
        GErrorPtr failed(error);
        if (!registry) {
            d->failure = QStringLiteral("The calendar service (Evolution Data Server) cannot be reached: ") +
                         glibMessage(failed.get());
        } else {
            d->registry.reset(registry);
            d->failure.clear();
            for (const char *signal : {"source-added", "source-removed", "source-changed", "source-enabled",
                                       "source-disabled"})
                g_signal_connect(registry, signal, G_CALLBACK(&Private::onSource), d.get());
        }
    }
    // Wakes the callers that waited for this start; they read the outcome.
    std::unique_ptr<GLibCompletion, DeleteLater> started = std::move(d->registryStarted);
    // The completion has left its member before it fires, so a new start after a failure can put
    // its own there without disturbing this one.
    started->finish();
    co_return d->registry != nullptr;
}

QCoro::Task<CalendarReading> EdsCalendarBackend::events(Timestamp from, Timestamp to)
{
    QPointer<EdsCalendarBackend> self(this);
    CalendarReading reading;
    const bool answered = co_await reachable();
    if (!self) {
        reading.failure = QStringLiteral("The calendar reader was closed.");
        co_return reading;
    }
    if (!answered) {
        reading.failure = d->failure;
        co_return reading;
    }
    reading.reachable = true;

    // The enabled calendars now: forget those gone (or whose backend ended),
    // open the new ones.
    std::vector<GObjectPtr<ESource>> sources;
    QSet<QString> enabled;
    GList *list = e_source_registry_list_enabled(d->registry.get(), E_SOURCE_EXTENSION_CALENDAR);
    for (GList *link = list; link; link = link->next) {
        // Takes a reference because the list is freed before the loop below, which waits between
        // sources.
        sources.emplace_back(E_SOURCE(g_object_ref(link->data)));
        enabled.insert(QString::fromUtf8(e_source_get_uid(E_SOURCE(link->data))));
    }
    g_list_free_full(list, g_object_unref);
    for (auto it = d->calendars.begin(); it != d->calendars.end();) {
        if (!enabled.contains(it->first) || it->second.ended) {
            d->forget(it->second);
            it = d->calendars.erase(it);
        } else {
            ++it;
        }
    }

    QStringList leftOut;
    for (const GObjectPtr<ESource> &source : sources) {
        const QString uid = QString::fromUtf8(e_source_get_uid(source.get()));
        const QString name = QString::fromUtf8(e_source_get_display_name(source.get()));
        if (d->calendars.count(uid) == 0) {
            // The wait below allows 2 × 30 s = 60 s because openCalendar() itself waits up to 30 s
            // twice: for the connection and for the calendar's own address.
            if (const auto pending = d->opening.find(uid); pending != d->opening.end()) {
                // Another read is opening it: this one includes it as well,
                // as the store publishes the newest read and drops the
                // other's.
                co_await SignalWait(pending->second.get(), &GLibCompletion::finished, 2 * openLimit);
                if (!self)
                    co_return CalendarReading{};
                if (d->calendars.count(uid) == 0) {
                    leftOut.append(name + QStringLiteral(": it did not open"));
                    continue;
                }
            } else {
                // Entered before the wait, so that another read arriving meanwhile finds the
                // opening under way and does not open the same calendar twice.
                d->opening.emplace(uid, new GLibCompletion);
                const QString opened = co_await openCalendar(source.get());
                if (!self)
                    co_return CalendarReading{};
                // Taken out of the map before it fires, whether or not the calendar opened. Reads
                // woken by it look in `calendars` for the outcome.
                if (auto ended = d->opening.extract(uid))
                    ended.mapped()->finish();
                if (!opened.isEmpty()) {
                    leftOut.append(name + QStringLiteral(": ") + opened);
                    continue;
                }
            }
        }
        // Looked up afresh, as another read may have changed the map during the waits above.
        auto it = d->calendars.find(uid);
        if (it == d->calendars.end())
            continue;
        // Keeps the client alive through the waits below even if another read forgets the
        // calendar.
        GObjectPtr<ECalClient> client(E_CAL_CLIENT(g_object_ref(it->second.client.get())));
        // The view is set up before the instances are read, so a change made during the read is
        // still announced. A view that could not be made does not stop the read.
        if (it->second.viewFrom != from || it->second.viewTo != to || !it->second.view) {
            co_await watchCalendar(uid, from, to);
            if (!self)
                co_return CalendarReading{};
        }
        QStringList own = d->identityAddresses();
        if (auto found = d->calendars.find(uid); found != d->calendars.end() && !found->second.ownAddress.isEmpty())
            own.append(found->second.ownAddress);

        auto instances = std::make_shared<InstanceReading>();
        instances->calendarID = uid;
        instances->accountTitle = d->accountTitle(source.get());
        instances->ownAddresses = own;
        std::unique_ptr<GLibCompletion, DeleteLater> completion(new GLibCompletion);
        instances->completion = completion.get();
        // The extra shared reference travels with the call and is released in instancesRead().
        // Callbacks that come after a timeout, or after the backend has gone, thus still write
        // into living memory.
        e_cal_client_generate_instances(client.get(), unixTime(from), unixTime(to), d->cancellable.get(),
                                        &collectInstance, new InstanceReadingRef(instances), &instancesRead);
        // The read may have ended already. Its finished signal would then be past, and waiting for
        // it would last the full 60 s.
        if (!instances->done)
            co_await SignalWait(completion.get(), &GLibCompletion::finished, readLimit);
        if (!self)
            co_return CalendarReading{};
        // Instances that arrived before the timeout are left out, so a calendar is either read
        // whole or named in `failure`.
        if (!instances->done) {
            d->renewCancellable();
            leftOut.append(name + QStringLiteral(": the calendar did not answer in time"));
            continue;
        }
        reading.items += instances->items;
    }
    // Here `reachable` stays true: a failure text beside it means that the items of the other
    // calendars are still good.
    if (!leftOut.isEmpty())
        reading.failure = QStringLiteral("Some calendars could not be read. ") + leftOut.join(QStringLiteral("; "));
    co_return reading;
}

// Answers an empty text on success and otherwise the reason. It is also empty when the backend has
// gone, so callers check that first.
QCoro::Task<QString> EdsCalendarBackend::openCalendar(ESource *sourcePointer)
{
    QPointer<EdsCalendarBackend> self(this);
    // The coroutine outlasts the caller's statement across its waits, so it holds the source
    // itself.
    GObjectPtr<ESource> source(E_SOURCE(g_object_ref(sourcePointer)));
    ESource *raw = source.get();
    GLibCall connecting;
    // Not waiting for a remote calendar to come online ((guint32) -1): it
    // answers from its cache meanwhile.
    e_cal_client_connect(raw, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1), d->cancellable.get(),
                         GLibCall::callback(), connecting.userData());
    GObjectPtr<GAsyncResult> result = co_await connecting.result(openLimit);
    if (!self)
        co_return QString();
    if (!result) {
        d->renewCancellable();
        co_return QStringLiteral("it did not open in time");
    }
    GError *error = nullptr;
    EClient *opened = e_cal_client_connect_finish(result.get(), &error);
    GErrorPtr failed(error);
    if (!opened)
        co_return glibMessage(failed.get());
    GObjectPtr<ECalClient> client(E_CAL_CLIENT(opened));
    // Lets the service place floating times in the same zone momentOf() uses.
    e_cal_client_set_default_timezone(client.get(), localZone());

    // The calendar's own address tells which attendee is the user.
    EClient *asClient = E_CLIENT(client.get());
    GLibCall asking;
    e_client_get_backend_property(asClient, E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, d->cancellable.get(),
                                  GLibCall::callback(), asking.userData());
    GObjectPtr<GAsyncResult> property = co_await asking.result(openLimit);
    if (!self)
        co_return QString();
    OpenCalendar calendar;
    // An address that fails or does not come in time is no reason to give up: the calendar opens
    // with an empty ownAddress, and the mail identities alone tell who the user is.
    if (property) {
        gchar *value = nullptr;
        GError *propertyError = nullptr;
        if (e_client_get_backend_property_finish(asClient, property.get(), &value, &propertyError))
            calendar.ownAddress = ownedText(value);
        GErrorPtr ignored(propertyError); // the calendar simply has no address of its own
    }
    // Connected after the last wait, just before the entry is stored. The early returns above
    // leave no handler behind, and forget() can reach this one through the entry.
    g_signal_connect(client.get(), "backend-died", G_CALLBACK(&Private::onBackendDied), d.get());
    calendar.client = std::move(client);
    d->calendars[QString::fromUtf8(e_source_get_uid(raw))] = std::move(calendar);
    co_return QString();
}

// Failures are not reported; they leave the calendar without a view. The UID is passed by value
// because it is needed again after the wait.
QCoro::Task<> EdsCalendarBackend::watchCalendar(QString uid, Timestamp from, Timestamp to)
{
    QPointer<EdsCalendarBackend> self(this);
    auto it = d->calendars.find(uid);
    if (it == d->calendars.end())
        co_return;
    if (it->second.view) {
        g_signal_handlers_disconnect_by_data(it->second.view.get(), d.get());
        it->second.view.reset();
    }
    GObjectPtr<ECalClient> client(E_CAL_CLIENT(g_object_ref(it->second.client.get())));
    // For one day this gives (occur-in-time-range? (make-time "20261215T000000Z") (make-time
    // "20261216T000000Z")).
    const QByteArray query = "(occur-in-time-range? (make-time \"" + queryTime(from) + "\") (make-time \"" +
                             queryTime(to) + "\"))";
    ECalClient *raw = client.get();
    GLibCall viewing;
    e_cal_client_get_view(raw, query.constData(), d->cancellable.get(), GLibCall::callback(), viewing.userData());
    GObjectPtr<GAsyncResult> result = co_await viewing.result(openLimit);
    if (!self)
        co_return;
    if (!result) {
        d->renewCancellable();
        co_return;
    }
    ECalClientView *view = nullptr;
    GError *error = nullptr;
    const bool made = e_cal_client_get_view_finish(raw, result.get(), &view, &error);
    GErrorPtr failed(error);
    GObjectPtr<ECalClientView> held(view);
    // The earlier iterator may be stale after the wait. The client is compared too: if the
    // calendar was reopened meanwhile, this view belongs to the old client and must not be stored
    // with the new one.
    it = d->calendars.find(uid);
    if (!made || !held || it == d->calendars.end() || it->second.client.get() != raw)
        co_return; // without a view, changes of this calendar show at the next periodic read
    // Only changes: what the view holds now was just read.
    e_cal_client_view_set_flags(view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
    // Connected before the view starts, so that its first change is not missed.
    for (const char *signal : {"objects-added", "objects-modified", "objects-removed"})
        g_signal_connect(view, signal, G_CALLBACK(&Private::onViewObjects), d.get());
    GError *startError = nullptr;
    e_cal_client_view_start(view, &startError);
    GErrorPtr notStarted(startError);
    if (notStarted) {
        // `held` releases the view on return; its handlers are removed first because other
        // references may keep it alive.
        g_signal_handlers_disconnect_by_data(view, d.get());
        co_return;
    }
    // View and range are stored together, and only on success, so events() can trust the range
    // whenever a view is there.
    it->second.view = std::move(held);
    it->second.viewFrom = from;
    it->second.viewTo = to;
}

} // namespace kolvi
