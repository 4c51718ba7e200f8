#pragma once

// How asynchronous work is written in Kolvi.
//
// Stores and clients live on the main thread and express their multi-step
// operations as QCoro coroutines (QCoro::Task<T>). QCoro 0.8, as Debian ships
// it, has no cancellation and a few sharp edges, so every coroutine in the
// application follows these rules:
//
//  1. Parameters by value. A `const QString &` parameter dangles as soon as
//     the caller returns, which happens at the first co_await.
//  2. No lambda coroutines that capture. The closure is destroyed before the
//     coroutine frame stops using it. Write member or free coroutines.
//  3. Never hold a reference, pointer, iterator or index into a store's data
//     across a co_await. After every suspension look the meeting up again by
//     id (first match) and skip the change when it is gone: anything may have
//     happened on the main thread in between.
//  4. Guard `this` across suspensions when the object can be destroyed while
//     a coroutine waits: take a QPointer before the co_await and check it
//     after.
//  5. Every wait has a bound. Await signals with SignalWait(object,
//     &Class::signal, limit) (base/SignalWait.h): it ends at its limit also
//     when the sender is destroyed meanwhile, so what the coroutine touches
//     afterwards is guarded as rule 4 says. Not QCoro's qCoro(object,
//     &Class::signal, timeout): its timeout dies with the sender (the
//     coroutine then never resumes), and a signal that comes in the same
//     turn of the event loop as the timeout resumes the coroutine a second
//     time, after it has moved on. Await one-shot conditions through a
//     Latch (one awaiter, woken once), never a signal that may fire twice
//     before the awaiter runs (QCoro 0.8 crashes then).
//  6. No exception escapes a task. A task that is started and dropped (the
//     usual way to start work from the UI) loses its exception silently and
//     whatever flag it was to clear stays set. Wrap the body in try/catch and
//     turn failures into state (an error text, a failure report).
//  7. Cancellation is explicit: a CancelToken is checked before each step
//     and, through its cancelled() signal, aborts the request in flight
//     (QNetworkReply::abort, closing a socket). The caller decides "was it
//     cancelled" by the token, not by the error that the abort produced.
//  8. No nested event loops in product code: QCoro::waitFor, QEventLoop and
//     modal exec() are for tests only.
//  9. Streams of incoming messages (WebSocket frames, process output) are
//     handled with ordinary signal/slot connections that queue them; a
//     coroutine then takes them one at a time. QCoro's async generators are
//     not used for them.
// 10. Work that blocks (decoding, file conversion, measuring audio) runs on
//     a thread pool through QtConcurrent::run; co_await on its QFuture
//     resumes the coroutine on the main thread.
//
// Network calls go through newPrivateNetworkManager() (PrivateNetwork.h):
// redirects are never followed, loopback calls never use a proxy, nothing
// keeps cookies or a cache, and a POST to this machine is sent at most once
// (a dropped connection fails with the transport error; nothing is resent),
// as is every request of a manager made with SendOnce::Every. A coroutine
// awaits a reply with finished(), which resumes it from the event loop, so
// that what it releases then (the reply, its manager) is no longer emitting.
//
// Nothing is sent to a loopback port on which another user's program
// listens: private managers refuse such calls, and every other connection to
// a local engine (the live session's WebSocket) asks the same LoopbackGuard.

#include "async/CancelToken.h"
#include "async/Latch.h"

#include <QCoroTask>
