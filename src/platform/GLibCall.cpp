#include "GLibCall.h"

#include "base/SignalWait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>

namespace kolvi {
namespace {

// What the GLib callback needs: the waiter, if it still waits.
struct PendingCall {
    QPointer<GLibCompletion> completion;
};

void callFinished(GObject *, GAsyncResult *result, gpointer userData)
{
    std::unique_ptr<PendingCall> pending(static_cast<PendingCall *>(userData));
    if (pending->completion)
        pending->completion->finish(result);
}

} // namespace

bool glibRunsOnMainLoop()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return false;
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    // Qt's GLib dispatchers (QEventDispatcherGlib and the platform
    // integrations derived from it) iterate the default main context on the
    // main thread, where calls started here with no context of their own
    // complete.
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib") && !g_main_context_get_thread_default();
}

GLibCompletion::~GLibCompletion() = default;

void GLibCompletion::finish(GAsyncResult *result)
{
    if (result)
        m_result.reset(G_ASYNC_RESULT(g_object_ref(result)));
    Q_EMIT finished();
}

GLibCall::GLibCall()
    : m_completion(new GLibCompletion)
{
}

GLibCall::~GLibCall() = default;

GAsyncReadyCallback GLibCall::callback() { return &callFinished; }

gpointer GLibCall::userData() { return new PendingCall{m_completion.get()}; }

QCoro::Task<GObjectPtr<GAsyncResult>> GLibCall::result(std::chrono::milliseconds limit)
{
    GObjectPtr<GAsyncResult> result = m_completion->takeResult();
    if (!result) {
        // The completion is deleted through the event loop, as the call's
        // callback may come while it is announcing.
        co_await SignalWait(m_completion.get(), &GLibCompletion::finished, limit);
        result = m_completion->takeResult();
    }
    co_return result;
}

QString glibMessage(const GError *error)
{
    return error ? QString::fromUtf8(error->message) : QString();
}

} // namespace kolvi
