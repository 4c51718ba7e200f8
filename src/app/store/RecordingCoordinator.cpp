#include "store/RecordingCoordinator.h"

#include "AppRouter.h"
#include "engines/EngineSupervisor.h"
#include "store/MeetingStore.h"

#include <QPointer>

namespace kolvi {

QCoro::Task<std::optional<QString>> SupervisorRecordingEngines::prepareForRecording()
{
    co_return co_await m_engines->prepareForRecording();
}

void SupervisorRecordingEngines::recordingEnded()
{
    m_engines->recordingEnded();
}

RecordingCoordinator::RecordingCoordinator(MeetingStore &store, RecordingEngines &engines, AppRouter &router,
                                           QObject *parent)
    : QObject(parent)
    , m_store(&store)
    , m_engines(&engines)
    , m_router(&router)
{
}

void RecordingCoordinator::toggle()
{
    toggleAsync();
}

QCoro::Task<> RecordingCoordinator::toggleAsync()
{
    // A second press while one is under way would see the store busy, have
    // its start refused and clear the engines' recording mark during the
    // recording the first press starts.
    if (m_inFlight || !m_store || !m_router)
        co_return;
    const QPointer<RecordingCoordinator> self(this);
    m_inFlight = true;
    co_await toggle(*m_store, *m_engines, *m_router);
    if (self)
        m_inFlight = false;
}

QCoro::Task<> RecordingCoordinator::toggle(MeetingStore &storeRef, RecordingEngines &engines, AppRouter &routerRef)
{
    const QPointer<MeetingStore> store(&storeRef);
    const QPointer<AppRouter> router(&routerRef);
    try {
        if (store->recording()) {
            co_await store->stopRecording();
            co_return;
        }
        const std::optional<QString> warning = co_await engines.prepareForRecording();
        if (warning && store)
            store->setError(*warning);
        if (!store)
            co_return;
        co_await store->checkNotesRuntime();
        if (!store)
            co_return;
        co_await store->startRecording();
        if (!store)
            co_return;
        if (store->recording()) {
            if (router)
                router->setPage(AppRouter::Page::Meeting);
        } else {
            engines.recordingEnded();
        }
    } catch (...) {
        // The steps report their own failures; nothing else is left to do.
    }
}

} // namespace kolvi
