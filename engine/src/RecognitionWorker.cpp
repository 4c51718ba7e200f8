#include "RecognitionWorker.h"

#include "Decoder.h"

#include <cstring>

namespace parvox {

RecognitionWorker::RecognitionWorker(DecoderPool &pool, int endpointingMs, Sink sink)
    : m_pool(pool)
    , m_endpointingMs(endpointingMs)
    , m_sink(std::move(sink))
    , m_thread([this] { run(); })
{
}

RecognitionWorker::~RecognitionWorker()
{
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
        m_cancelled = true;
        m_queue.clear();
        m_backlog = 0;
    }
    m_wake.notify_one();
    m_thread.join();
}

void RecognitionWorker::append(QByteArray bytes)
{
    if (bytes.isEmpty())
        return;
    {
        std::lock_guard guard(m_lock);
        m_backlog += bytes.size();
        m_queue.push_back({false, std::move(bytes)});
    }
    m_wake.notify_one();
}

void RecognitionWorker::commit()
{
    {
        std::lock_guard guard(m_lock);
        m_queue.push_back({true, {}});
    }
    m_wake.notify_one();
}

qint64 RecognitionWorker::backlog() const
{
    std::lock_guard guard(m_lock);
    return m_backlog;
}

void RecognitionWorker::run()
{
    std::unique_ptr<Decoder> decoder;
    try {
        decoder = m_pool.take();
    } catch (const std::exception &error) {
        m_sink({Output::Kind::Failed, error.what(), {}});
        return;
    }
    {
        Recognizer recognizer(*decoder, m_endpointingMs,
                              {[this](const std::string &partial) { m_sink({Output::Kind::Partial, partial, {}}); },
                               [this](Utterance utterance) {
                                   m_sink({Output::Kind::Final, {}, std::move(utterance)});
                               }});
        try {
            for (;;) {
                Command command;
                {
                    std::unique_lock guard(m_lock);
                    m_wake.wait(guard, [this] { return m_stopping || !m_queue.empty(); });
                    if (m_stopping)
                        break;
                    command = std::move(m_queue.front());
                    m_queue.pop_front();
                }
                if (command.commit) {
                    recognizer.flush();
                    m_sink({Output::Kind::Committed, {}, {}});
                    continue;
                }
                recognise(recognizer, command.bytes);
                std::lock_guard guard(m_lock);
                m_backlog -= command.bytes.size();
            }
        } catch (const std::exception &error) {
            // The decoder may be in any state now: it is not given back.
            recognizer.abandon();
            m_sink({Output::Kind::Failed, error.what(), {}});
            return;
        }
        recognizer.abandon();
    }
    m_pool.giveBack(std::move(decoder));
}

void RecognitionWorker::recognise(Recognizer &recognizer, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype size = bytes.size();
    m_samples.clear();
    if (m_hasOddByte) {
        const char pair[2] = {m_oddByte, data[0]};
        std::int16_t sample = 0;
        std::memcpy(&sample, pair, 2);
        m_samples.push_back(sample);
        ++data;
        --size;
        m_hasOddByte = false;
    }
    const qsizetype whole = size / 2;
    const std::size_t first = m_samples.size();
    m_samples.resize(first + static_cast<std::size_t>(whole));
    std::memcpy(m_samples.data() + first, data, static_cast<std::size_t>(whole) * 2);
    if (size % 2 != 0) {
        m_hasOddByte = true;
        m_oddByte = data[size - 1];
    }
    // In pieces of 100 ms, so that stopping never waits for a long block.
    constexpr std::size_t piece = Decoder::sampleRate / 10;
    std::span<const std::int16_t> rest(m_samples);
    while (!rest.empty() && !m_cancelled) {
        const std::size_t count = std::min(piece, rest.size());
        recognizer.feed(rest.first(count));
        rest = rest.subspan(count);
    }
}

} // namespace parvox
