/*
 * Exposes a store's error and selection to QML bindings and runs one engine check loop beside
 * them. Both ways in, a host or a store given directly, end in follow(), which moves the signal
 * connections; the getters then read the store afresh, so no copy is kept here. start() hands the
 * loop the store and engines held at that moment, so the host has to be set before
 * componentComplete().
 */
#include "ContentController.h"

#include "EngineCheckLoop.h"
#include "MainWindowHost.h"
#include "engines/EngineSupervisor.h"
#include "store/MeetingStore.h"

namespace kolvi {

ContentController::ContentController(QObject *parent)
    : QObject(parent)
{
}

ContentController::ContentController(MeetingStore *store, EngineSupervisor *engines, QObject *parent)
    : QObject(parent)
{
    follow(store, engines);
}

ContentController::~ContentController()
{
    // The loop shares ownership of the token, so it can still read the cancellation after this
    // object is gone.
    if (m_loop)
        m_loop->cancel();
}

void ContentController::setHost(MainWindowHost *host)
{
    if (m_host == host)
        return;
    m_host = host;
    follow(host ? host->store() : nullptr, host ? host->engines() : nullptr);
    Q_EMIT hostChanged();
}

void ContentController::follow(MeetingStore *store, EngineSupervisor *engines)
{
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    m_engines = engines;
    if (store) {
        connect(store, &MeetingStore::errorChanged, this, &ContentController::errorChanged);
        connect(store, &MeetingStore::selectedIDChanged, this, &ContentController::selectionChanged);
        // The selected meeting can come or go while the selected ID stays the same.
        connect(store, &MeetingStore::meetingsChanged, this, &ContentController::selectionChanged);
    }
    // Emitted for a null store too, so bindings drop the old store's values.
    Q_EMIT errorChanged();
    Q_EMIT selectionChanged();
}

bool ContentController::hasError() const
{
    return m_store && m_store->error().has_value();
}

QString ContentController::errorText() const
{
    return m_store ? m_store->error().value_or(QString()) : QString();
}

bool ContentController::hasSelection() const
{
    return m_store && m_store->selected().has_value();
}

void ContentController::dismissError()
{
    if (m_store)
        m_store->setError(std::nullopt);
}

void ContentController::retryTranscription(const QString &meetingId)
{
    // Malformed text parses to a null QUuid, which is ignored below.
    const QUuid id = QUuid::fromString(meetingId);
    if (m_store && !id.isNull())
        m_store->retryTranscription(id);
}

void ContentController::start(std::chrono::milliseconds interval)
{
    if (m_loop)
        return;
    m_loop = CancelToken::make();
    EngineCheckLoop::run(EngineCheckLoop::steps(m_store, m_engines), interval, m_loop);
}

void ContentController::componentComplete()
{
    start(EngineCheckLoop::defaultInterval);
}

} // namespace kolvi
