#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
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

    // Loads the model. Throws RecognizerError.
    explicit Decoder(const ModelFiles &model);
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

// Decoders kept ready for the next session, since loading the model takes
// a noticeable moment: a session takes one (or loads a new one) and gives it
// back when it ends; at most `spare` idle ones are kept.
class DecoderPool {
public:
    DecoderPool(ModelFiles model, std::size_t spare);

    // Loads one decoder and keeps it: proves that the model loads. Throws
    // RecognizerError.
    void warmUp();
    std::unique_ptr<Decoder> take();
    void giveBack(std::unique_ptr<Decoder> decoder);

private:
    const ModelFiles m_model;
    const std::size_t m_spare;
    std::mutex m_lock;
    std::vector<std::unique_ptr<Decoder>> m_idle;
};

} // namespace parvox
