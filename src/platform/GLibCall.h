#pragma once

// Waiting for GLib's asynchronous calls from a coroutine on the main thread.
// Qt runs GLib's default main context on Linux (its GLib event dispatcher), so
// a call started on the main thread completes there, in Qt's event loop.

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>

#include <gio/gio.h>

namespace kolvi {

// Drops a GObject reference.
struct GObjectUnref {
    void operator()(gpointer object) const noexcept
    {
        if (object)
            g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Frees a GError.
struct GErrorFree {
    void operator()(GError *error) const noexcept
    {
        if (error)
            g_error_free(error);
    }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Whether GLib's default main context runs in this thread's Qt event loop,
// and this is the application's main thread: GLib's callbacks then arrive
// here, never on another thread.
bool glibRunsOnMainLoop();

// The end of one GLib call, signalled on the main thread.
class GLibCompletion : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~GLibCompletion() override;

    // Keeps the call's result, if any, and wakes the waiter.
    void finish(GAsyncResult *result = nullptr);
    GObjectPtr<GAsyncResult> takeResult() { return std::move(m_result); }

Q_SIGNALS:
    void finished();

private:
    GObjectPtr<GAsyncResult> m_result;
};

struct DeleteLater {
    void operator()(QObject *object) const noexcept { object->deleteLater(); }
};

// One GLib asynchronous call awaited by a coroutine: pass callback() and
// userData() as the call's callback and its data (once), then co_await
// result(limit). The callback may arrive after the waiter gave up (the
// caller then cancels the call); it is harmless then. A named local of the
// coroutine, so that no closure lives in the co_await expression.
class GLibCall {
public:
    GLibCall();
    ~GLibCall();

    static GAsyncReadyCallback callback();
    gpointer userData();

    // The call's result, or nothing when `limit` passed first.
    QCoro::Task<GObjectPtr<GAsyncResult>> result(std::chrono::milliseconds limit);

private:
    std::unique_ptr<GLibCompletion, DeleteLater> m_completion;
};

// A GLib error's message as text.
QString glibMessage(const GError *error);

} // namespace kolvi
