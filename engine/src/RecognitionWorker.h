#pragma once

#include "Recognizer.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <string>

namespace parvox {

class DecoderPool;

// Recognition of one live session on a thread of its own, with its own
// decoder, so the network thread only queues audio and never waits for the
// recogniser. Audio arrives as bytes of 16-bit little-endian samples in
// blocks of any length (a block may end in the middle of a sample: the odd
// byte waits for the next block). Results come out in order through the sink,
// on the worker's thread; the sink must not block.
class RecognitionWorker {
public:
    struct Output {
        enum class Kind { Partial, Final, Committed, Failed };
        Kind kind = Kind::Partial;
        std::string text; // the partial hypothesis, or why recognition failed
        Utterance utterance;
    };
    using Sink = std::function<void(Output)>;

    RecognitionWorker(std::shared_ptr<DecoderPool> pool, int endpointingMs, Sink sink);
    // Stops without waiting: audio still queued is dropped, and the sink is
    // never called again once this returns. The thread ends on its own as
    // soon as it notices (it may be loading a decoder), keeping what it
    // uses alive until then.
    ~RecognitionWorker();
    RecognitionWorker(const RecognitionWorker &) = delete;
    RecognitionWorker &operator=(const RecognitionWorker &) = delete;

    void append(QByteArray bytes);
    // Everything appended so far is recognised to its end; then Committed.
    void commit();
    // Bytes of audio waiting to be recognised.
    qint64 backlog() const;

private:
    struct State;
    static void run(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};

} // namespace parvox
