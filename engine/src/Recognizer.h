#pragma once

#include "VoiceActivity.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace parvox {

class Decoder;

struct RecognizedWord {
    std::string word;
    double start = 0; // seconds from the first sample of the stream
    double end = 0;
};

// One final result: the words of one utterance.
struct Utterance {
    std::string transcript; // the words, separated by single spaces
    std::vector<RecognizedWord> words;
    double audioProcessed = 0; // seconds of the stream taken in when it ended
};

// Turns a stream of 16 kHz mono samples into utterances: it finds where
// speech starts (with a little audio before it, so first sounds are not
// clipped), decodes from there, reports the growing hypothesis now and then,
// and ends the utterance once the speech has paused for the endpointing
// time, when the stream is flushed, or when it runs too long (a long one is
// ended at a shorter pause first). Memory stays the same however long the
// stream runs.
class Recognizer {
public:
    struct Handlers {
        std::function<void(const std::string &partial)> partial;
        std::function<void(Utterance)> final;
    };

    static constexpr int prerollFrames = 30;       // 300 ms kept before speech starts
    static constexpr int startWindow = 10;         // speech starts when half of the last
    static constexpr int startFrames = 5;          // 10 frames were speech
    static constexpr int partialEveryFrames = 30;  // a hypothesis at most every 300 ms
    static constexpr int processEveryFrames = 10;  // the decoder takes 100 ms at a time
    static constexpr int longUtteranceFrames = 1500;  // after 15 s a 200 ms pause ends it
    static constexpr int shortPauseFrames = 20;
    static constexpr int maxUtteranceFrames = 3000;   // 30 s at most

    // `decoder` is used from the thread that calls feed() and flush().
    Recognizer(Decoder &decoder, int endpointingMs, Handlers handlers);
    ~Recognizer();

    // Takes samples of any count. Throws RecognizerError.
    void feed(std::span<const std::int16_t> samples);
    // The end of the audio so far: the utterance in progress ends now.
    void flush();
    // Forgets the utterance in progress without a result.
    void abandon();

    double secondsTaken() const;

private:
    void takeFrame(std::span<const std::int16_t> frame);
    void startUtterance();
    void endUtterance();
    void decodePending();

    Decoder &m_decoder;
    const int m_endpointFrames;
    Handlers m_handlers;
    VoiceActivity m_voice;

    std::vector<std::int16_t> m_partialFrame; // fewer than 160 samples not yet framed
    std::int64_t m_frames = 0;                // frames taken in
    std::deque<std::vector<std::int16_t>> m_preroll;
    std::deque<bool> m_recent; // the last frames' verdicts, while idle
    int m_recentSpeech = 0;

    bool m_inUtterance = false;
    std::int64_t m_utteranceFirstFrame = 0;
    int m_utteranceFrames = 0;
    int m_silentRun = 0;
    int m_sincePartial = 0;
    std::vector<std::int16_t> m_pending; // frames of the utterance not yet decoded
    std::string m_lastPartial;
    bool m_partialSent = false;
};

} // namespace parvox
