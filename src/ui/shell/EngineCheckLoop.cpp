#include "EngineCheckLoop.h"

#include "base/SignalWait.h"
#include "engines/EngineSupervisor.h"
#include "store/MeetingStore.h"

#include <QPointer>

namespace kolvi::EngineCheckLoop {

namespace {

QCoro::Task<> nothing()
{
    co_return;
}

} // namespace

std::vector<Step> steps(MeetingStore *store, EngineSupervisor *engines)
{
    const QPointer<MeetingStore> s(store);
    const QPointer<EngineSupervisor> e(engines);
    return {
        [s]() { return s ? s->checkRuntime() : nothing(); },
        [s]() { return s ? s->checkNotesRuntime() : nothing(); },
        [e]() { return e ? e->refresh() : nothing(); },
    };
}

QCoro::Task<> run(std::vector<Step> steps, std::chrono::milliseconds interval, std::shared_ptr<CancelToken> token)
{
    while (!token->isCancelled()) {
        // The token announces its cancellation once, so waiting on it cannot
        // be woken twice.
        co_await SignalWait(token.get(), &CancelToken::cancelled, interval);
        for (const Step &step : steps) {
            try {
                co_await step();
            } catch (...) {
                // A probe reports through the state it sets; the loop goes on.
            }
        }
    }
}

} // namespace kolvi::EngineCheckLoop
