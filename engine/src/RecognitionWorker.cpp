#include "RecognitionWorker.h"

#include "Decoder.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace parvox {

struct RecognitionWorker::State {
    State(std::shared_ptr<DecoderPool> p, int ms, Sink s)
        : pool(std::move(p))
        , endpointingMs(ms)
        , sink(std::move(s))
    {
    }

    struct Command {
        bool commit = false;
        QByteArray bytes;
    };

    const std::shared_ptr<DecoderPool> pool;
    const int endpointingMs;

    std::mutex lock;
    std::condition_variable wake;
    std::deque<Command> queue;
    qint64 backlog = 0;
    bool stopping = false;
    std::atomic<bool> cancelled{false}; // read between pieces of a long block

    std::mutex sinkLock; // held while the sink runs, so it can be taken away
    Sink sink;

    // The worker thread only.
    bool hasOddByte = false;
    char oddByte = 0;
    std::vector<std::int16_t> samples;

    void emit(Output output)
    {
        std::lock_guard guard(sinkLock);
        if (sink)
            sink(std::move(output));
    }

    void recognise(Recognizer &recognizer, const QByteArray &bytes);
};

RecognitionWorker::RecognitionWorker(std::shared_ptr<DecoderPool> pool, int endpointingMs, Sink sink)
    : m_state(std::make_shared<State>(std::move(pool), endpointingMs, std::move(sink)))
{
    std::thread(run, m_state).detach();
}

RecognitionWorker::~RecognitionWorker()
{
    {
        std::lock_guard guard(m_state->lock);
        m_state->stopping = true;
        m_state->cancelled = true;
        m_state->queue.clear();
        m_state->backlog = 0;
    }
    m_state->wake.notify_one();
    std::lock_guard guard(m_state->sinkLock);
    m_state->sink = nullptr;
}

void RecognitionWorker::append(QByteArray bytes)
{
    if (bytes.isEmpty())
        return;
    {
        std::lock_guard guard(m_state->lock);
        m_state->backlog += bytes.size();
        m_state->queue.push_back({false, std::move(bytes)});
    }
    m_state->wake.notify_one();
}

void RecognitionWorker::commit()
{
    {
        std::lock_guard guard(m_state->lock);
        m_state->queue.push_back({true, {}});
    }
    m_state->wake.notify_one();
}

qint64 RecognitionWorker::backlog() const
{
    std::lock_guard guard(m_state->lock);
    return m_state->backlog;
}

void RecognitionWorker::run(std::shared_ptr<State> state)
{
    using Kind = Output::Kind;
    std::unique_ptr<Decoder> decoder;
    try {
        decoder = state->pool->take(&state->cancelled);
    } catch (const std::exception &error) {
        state->emit({Kind::Failed, error.what(), {}});
        return;
    }
    {
        Recognizer recognizer(*decoder, state->endpointingMs,
                              {[&state](const std::string &partial) { state->emit({Kind::Partial, partial, {}}); },
                               [&state](Utterance utterance) {
                                   state->emit({Kind::Final, {}, std::move(utterance)});
                               }});
        try {
            for (;;) {
                State::Command command;
                {
                    std::unique_lock guard(state->lock);
                    state->wake.wait(guard, [&state] { return state->stopping || !state->queue.empty(); });
                    if (state->stopping)
                        break;
                    command = std::move(state->queue.front());
                    state->queue.pop_front();
                }
                if (command.commit) {
                    recognizer.flush();
                    state->emit({Kind::Committed, {}, {}});
                    continue;
                }
                state->recognise(recognizer, command.bytes);
                std::lock_guard guard(state->lock);
                state->backlog -= command.bytes.size();
            }
        } catch (const std::exception &error) {
            // The decoder may be in any state now: it is dropped here.
            recognizer.abandon();
            state->emit({Kind::Failed, error.what(), {}});
            return;
        }
        recognizer.abandon();
    }
    state->pool->giveBack(std::move(decoder));
}

void RecognitionWorker::State::recognise(Recognizer &recognizer, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype size = bytes.size();
    samples.clear();
    if (hasOddByte) {
        const char pair[2] = {oddByte, data[0]};
        std::int16_t sample = 0;
        std::memcpy(&sample, pair, 2);
        samples.push_back(sample);
        ++data;
        --size;
        hasOddByte = false;
    }
    const qsizetype whole = size / 2;
    const std::size_t first = samples.size();
    samples.resize(first + static_cast<std::size_t>(whole));
    std::memcpy(samples.data() + first, data, static_cast<std::size_t>(whole) * 2);
    if (size % 2 != 0) {
        hasOddByte = true;
        oddByte = data[size - 1];
    }
    // In pieces of 100 ms, so that a stop is noticed soon within a long block.
    constexpr std::size_t piece = Decoder::sampleRate / 10;
    std::span<const std::int16_t> rest(samples);
    while (!rest.empty() && !cancelled) {
        const std::size_t count = std::min(piece, rest.size());
        recognizer.feed(rest.first(count));
        rest = rest.subspan(count);
    }
}

} // namespace parvox
