#pragma once

#include "Recognizer.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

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

    RecognitionWorker(DecoderPool &pool, int endpointingMs, Sink sink);
    // Stops at once: audio still waiting is dropped, the utterance in progress
    // is abandoned, and no more outputs come once it returns.
    ~RecognitionWorker();
    RecognitionWorker(const RecognitionWorker &) = delete;
    RecognitionWorker &operator=(const RecognitionWorker &) = delete;

    void append(QByteArray bytes);
    // Everything appended so far is recognised to its end; then Committed.
    void commit();
    // Bytes of audio waiting to be recognised.
    qint64 backlog() const;

private:
    struct Command {
        bool commit = false;
        QByteArray bytes;
    };
    void run();
    void recognise(Recognizer &recognizer, const QByteArray &bytes);

    DecoderPool &m_pool;
    const int m_endpointingMs;
    const Sink m_sink;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Command> m_queue;
    qint64 m_backlog = 0;
    bool m_stopping = false;
    std::atomic<bool> m_cancelled{false}; // read between pieces of a long block

    // The worker thread only.
    bool m_hasOddByte = false;
    char m_oddByte = 0;
    std::vector<std::int16_t> m_samples;

    std::thread m_thread; // last: started once everything above exists
};

} // namespace parvox
