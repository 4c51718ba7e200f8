#include "GLibCall.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCoroSignal>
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

struct DeleteLater {
    void operator()(QObject *object) const noexcept { object->deleteLater(); }
};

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

QCoro::Task<GObjectPtr<GAsyncResult>>
callWithLimit(std::function<void(GAsyncReadyCallback callback, gpointer userData)> start,
              std::chrono::milliseconds limit)
{
    // Deleted through the event loop: the waiter resumes inside finished().
    std::unique_ptr<GLibCompletion, DeleteLater> completion(new GLibCompletion);
    auto *pending = new PendingCall{completion.get()};
    start(&callFinished, pending);
    GObjectPtr<GAsyncResult> result = completion->takeResult();
    if (!result) {
        co_await qCoro(completion.get(), &GLibCompletion::finished, limit);
        result = completion->takeResult();
    }
    co_return result;
}

QString glibMessage(const GError *error)
{
    return error ? QString::fromUtf8(error->message) : QString();
}

} // namespace kolvi
