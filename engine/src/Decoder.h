#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

struct ps_decoder_s;

namespace parvox {

// Where the recogniser's model files are: the acoustic model folder, the
// language model and the pronunciation dictionary of pocketsphinx.
struct ModelFiles {
    QString acousticModel;
    QString languageModel;
    QString dictionary;

    // The layout of Debian's pocketsphinx-en-us below its model folder
    // ("…/model/en-us").
    static ModelFiles inFolder(const QString &folder);
    // The first file or folder that is missing or unreadable, or empty.
    QString firstMissing() const;
};

// A model that cannot be loaded, or a decoder call that failed.
class RecognizerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One recognised word of an utterance, in 10 ms frames from the utterance's
// first sample.
struct DecodedWord {
    std::string word;
    int firstFrame = 0;
    int lastFrame = 0; // inclusive
};

// One pocketsphinx decoder: utterances of 16 kHz mono 16-bit samples in,
// hypotheses and word segments out. Not thread-safe; one thread uses it at a
// time.
class Decoder {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int samplesPerFrame = 160; // 10 ms

    // Loads the model; loads happen one at a time, and one whose caller has
    // given up (`cancelled`) while it waited its turn is skipped. Throws
    // RecognizerError.
    explicit Decoder(const ModelFiles &model, const std::atomic<bool> *cancelled = nullptr);
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    void startUtterance();
    void process(std::span<const std::int16_t> samples);
    // The best hypothesis so far (no filler words), possibly empty.
    std::string partial();
    // Ends the utterance and returns its words, fillers left out.
    std::vector<DecodedWord> endUtterance();
    bool inUtterance() const { return m_inUtterance; }

private:
    ps_decoder_s *m_decoder = nullptr;
    bool m_inUtterance = false;
};

// Decoders kept ready for the next sessions, since loading the model takes
// a noticeable moment. A decoder serves one session only: the recogniser
// adapts to the voice and the room as it goes, and a new session starts from
// the model as it was loaded (so one session's adaptation never leaks into
// the next). A thread of the pool loads fresh decoders in the background
// until `spare` are ready; a session finding none loads its own.
class DecoderPool {
public:
    DecoderPool(ModelFiles model, std::size_t spare);
    ~DecoderPool();
    DecoderPool(const DecoderPool &) = delete;
    DecoderPool &operator=(const DecoderPool &) = delete;

    // Loads the first decoder here, which proves that the model loads, and
    // starts loading the other spares. Throws RecognizerError.
    void warmUp();
    // A fresh decoder (see Decoder about `cancelled`). Throws RecognizerError.
    std::unique_ptr<Decoder> take(const std::atomic<bool> *cancelled = nullptr);
    // The decoder a session used, dropped in the background.
    void giveBack(std::unique_ptr<Decoder> decoder);

private:
    void load();

    const ModelFiles m_model;
    const std::size_t m_spare;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<std::unique_ptr<Decoder>> m_ready;
    std::vector<std::unique_ptr<Decoder>> m_used;
    bool m_stopping = false;
    std::thread m_loader;
};

} // namespace parvox
