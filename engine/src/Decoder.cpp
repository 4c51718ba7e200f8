#include "Decoder.h"

#include <QFileInfo>

extern "C" {
#include <pocketsphinx.h>
}

namespace parvox {
namespace {

// Noise and silence markers of the decoder ("<s>", "<sil>", "[NOISE]",
// "++BREATH++"): not words.
bool isFiller(const char *word)
{
    return word == nullptr || word[0] == '\0' || word[0] == '<' || word[0] == '[' || word[0] == '+';
}

// "read(2)" is the second pronunciation of "read".
std::string baseWord(const char *word)
{
    std::string text(word);
    const auto open = text.find('(');
    if (open != std::string::npos && open > 0 && text.back() == ')')
        text.erase(open);
    return text;
}

// Creating decoders reads the shared option tables of the library; one at a
// time.
std::mutex &loadLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

ModelFiles ModelFiles::inFolder(const QString &folder)
{
    return {folder + QStringLiteral("/en-us"), folder + QStringLiteral("/en-us.lm.bin"),
            folder + QStringLiteral("/cmudict-en-us.dict")};
}

QString ModelFiles::firstMissing() const
{
    const QFileInfo hmm(acousticModel);
    if (!hmm.isDir() || !QFileInfo(acousticModel + QStringLiteral("/mdef")).isReadable())
        return acousticModel;
    for (const QString &file : {languageModel, dictionary}) {
        const QFileInfo info(file);
        if (!info.isFile() || !info.isReadable())
            return file;
    }
    return {};
}

Decoder::Decoder(const ModelFiles &model, const std::atomic<bool> *cancelled)
{
    if (const QString missing = model.firstMissing(); !missing.isEmpty())
        throw RecognizerError("model file missing or unreadable: " + missing.toStdString());
    const QByteArray hmm = model.acousticModel.toLocal8Bit();
    const QByteArray lm = model.languageModel.toLocal8Bit();
    const QByteArray dict = model.dictionary.toLocal8Bit();
    std::lock_guard guard(loadLock());
    if (cancelled && *cancelled)
        throw RecognizerError("the session ended before its recogniser was loaded");
    // The engine finds utterances itself, so the decoder must see every
    // frame: its own silence removal would shift the word times.
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
                                   "-dict", dict.constData(), "-remove_silence", "no", nullptr);
    if (!config)
        throw RecognizerError("the recogniser's options were refused");
    m_decoder = ps_init(config);
    cmd_ln_free_r(config);
    if (!m_decoder)
        throw RecognizerError("the recogniser could not load its model from " + model.acousticModel.toStdString());
}

Decoder::~Decoder()
{
    if (m_inUtterance)
        ps_end_utt(m_decoder);
    ps_free(m_decoder);
}

void Decoder::startUtterance()
{
    // A new stream for each utterance: the decoder counts the frames of
    // its segments from the start of the stream, and the engine keeps its
    // own count of where each utterance starts.
    if (ps_start_stream(m_decoder) < 0 || ps_start_utt(m_decoder) < 0)
        throw RecognizerError("the recogniser could not start an utterance");
    m_inUtterance = true;
}

void Decoder::process(std::span<const std::int16_t> samples)
{
    if (samples.empty())
        return;
    if (ps_process_raw(m_decoder, samples.data(), samples.size(), FALSE, FALSE) < 0)
        throw RecognizerError("the recogniser failed on a block of audio");
}

std::string Decoder::partial()
{
    const char *hyp = ps_get_hyp(m_decoder, nullptr);
    return hyp ? std::string(hyp) : std::string();
}

std::vector<DecodedWord> Decoder::endUtterance()
{
    m_inUtterance = false;
    if (ps_end_utt(m_decoder) < 0)
        throw RecognizerError("the recogniser could not end an utterance");
    std::vector<DecodedWord> words;
    for (ps_seg_t *seg = ps_seg_iter(m_decoder); seg; seg = ps_seg_next(seg)) {
        const char *word = ps_seg_word(seg);
        if (isFiller(word))
            continue;
        int first = 0;
        int last = 0;
        ps_seg_frames(seg, &first, &last);
        words.push_back({baseWord(word), first, std::max(first, last)});
    }
    return words;
}

DecoderPool::DecoderPool(ModelFiles model, std::size_t spare)
    : m_model(std::move(model))
    , m_spare(std::max<std::size_t>(spare, 1))
{
}

DecoderPool::~DecoderPool()
{
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_loader.joinable())
        m_loader.join();
}

void DecoderPool::warmUp()
{
    auto first = std::make_unique<Decoder>(m_model);
    {
        std::lock_guard guard(m_lock);
        m_ready.push_back(std::move(first));
    }
    m_loader = std::thread([this] { load(); });
}

std::unique_ptr<Decoder> DecoderPool::take(const std::atomic<bool> *cancelled)
{
    {
        std::lock_guard guard(m_lock);
        if (!m_ready.empty()) {
            auto decoder = std::move(m_ready.back());
            m_ready.pop_back();
            m_wake.notify_all();
            return decoder;
        }
    }
    return std::make_unique<Decoder>(m_model, cancelled);
}

void DecoderPool::giveBack(std::unique_ptr<Decoder> decoder)
{
    if (!decoder)
        return;
    {
        std::lock_guard guard(m_lock);
        if (m_loader.joinable() && !m_stopping) {
            m_used.push_back(std::move(decoder));
            m_wake.notify_all();
            return;
        }
    }
    decoder.reset();
}

void DecoderPool::load()
{
    std::unique_lock guard(m_lock);
    for (;;) {
        m_wake.wait(guard, [this] { return m_stopping || !m_used.empty() || m_ready.size() < m_spare; });
        if (m_stopping)
            return;
        // Freeing and loading happen outside the lock.
        std::vector<std::unique_ptr<Decoder>> used = std::move(m_used);
        m_used.clear();
        const bool needed = m_ready.size() < m_spare;
        guard.unlock();
        used.clear();
        std::unique_ptr<Decoder> fresh;
        if (needed) {
            try {
                fresh = std::make_unique<Decoder>(m_model);
            } catch (const RecognizerError &) {
                // Sessions load their own and report why it fails.
            }
        }
        guard.lock();
        if (fresh)
            m_ready.push_back(std::move(fresh));
        else if (needed)
            // Trying again at once would spin on a model that went missing.
            m_wake.wait_for(guard, std::chrono::seconds(5), [this] { return m_stopping; });
    }
}

} // namespace parvox
