/*
 * Cuts incoming samples into fixed frames, has each one judged as speech or not, and runs the
 * decoder over the stretches that count as utterances. While idle, takeFrame() only keeps the
 * pre-roll and a short window of verdicts; once startUtterance() has run, frames collect in
 * m_pending and decodePending() hands them over in batches. An utterance ends in endUtterance(),
 * which gives a result, or in abandon(), which gives none. m_inUtterance tells whether the decoder
 * has an utterance open, so it must change in step with the decoder's own start and end calls.
 */
#include "Recognizer.h"

#include "Decoder.h"

#include <algorithm>

namespace parvox {
namespace {

constexpr int frameSamples = Decoder::samplesPerFrame;
constexpr double framesPerSecond = static_cast<double>(Decoder::sampleRate) / frameSamples;

} // namespace

// Frames last 10 ms, so an endpointing time of 800 becomes 80 silent frames; anything below 20,
// even a negative value, becomes a single frame.
Recognizer::Recognizer(Decoder &decoder, int endpointingMs, Handlers handlers)
    : m_decoder(decoder)
    , m_endpointFrames(std::max(1, endpointingMs / 10))
    , m_handlers(std::move(handlers))
{
    m_partialFrame.reserve(frameSamples);
    m_pending.reserve(static_cast<std::size_t>(processEveryFrames) * frameSamples);
}

Recognizer::~Recognizer()
{
    abandon();
}

double Recognizer::secondsTaken() const
{
    return (static_cast<double>(m_frames) * frameSamples + static_cast<double>(m_partialFrame.size()))
        / Decoder::sampleRate;
}

void Recognizer::feed(std::span<const std::int16_t> samples)
{
    // Samples left by the previous call come first, to keep the stream in order. With 100 left
    // over and 200 new, 60 complete the frame and the other 140 wait in m_partialFrame.
    if (!m_partialFrame.empty()) {
        const std::size_t missing = frameSamples - m_partialFrame.size();
        const std::size_t take = std::min(missing, samples.size());
        m_partialFrame.insert(m_partialFrame.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
        samples = samples.subspan(take);
        if (m_partialFrame.size() < static_cast<std::size_t>(frameSamples))
            return;
        takeFrame(m_partialFrame);
        m_partialFrame.clear();
    }
    while (samples.size() >= static_cast<std::size_t>(frameSamples)) {
        takeFrame(samples.first(frameSamples));
        samples = samples.subspan(frameSamples);
    }
    m_partialFrame.assign(samples.begin(), samples.end());
}

void Recognizer::flush()
{
    if (!m_inUtterance)
        return;
    // The last few samples that make no whole frame belong to the speech.
    m_pending.insert(m_pending.end(), m_partialFrame.begin(), m_partialFrame.end());
    endUtterance();
}

void Recognizer::abandon()
{
    if (!m_inUtterance)
        return;
    // Cleared before the decoder is called, so a second call does nothing. The destructor comes
    // through here too, which is why no exception may leave.
    m_inUtterance = false;
    m_pending.clear();
    try {
        m_decoder.endUtterance();
    } catch (...) {
        // The decoder is dropped with the session anyway.
    }
}

void Recognizer::takeFrame(std::span<const std::int16_t> frame)
{
    // Judged inside utterances too, because each call also moves the background estimate on.
    const bool speech = m_voice.isSpeech(frame);
    ++m_frames;
    if (!m_inUtterance) {
        m_preroll.emplace_back(frame.begin(), frame.end());
        if (m_preroll.size() > static_cast<std::size_t>(prerollFrames))
            m_preroll.pop_front();
        m_recent.push_back(speech);
        m_recentSpeech += speech ? 1 : 0;
        if (m_recent.size() > static_cast<std::size_t>(startWindow)) {
            m_recentSpeech -= m_recent.front() ? 1 : 0;
            m_recent.pop_front();
        }
        // The window need not be full: five speech frames at the very start of the stream are
        // enough. The current frame is already in the pre-roll, so it reaches the decoder from
        // there.
        if (m_recentSpeech >= startFrames)
            startUtterance();
        return;
    }
    m_pending.insert(m_pending.end(), frame.begin(), frame.end());
    ++m_utteranceFrames;
    m_silentRun = speech ? 0 : m_silentRun + 1;
    // With 80 endpoint frames, an utterance of 600 frames ends after 80 silent ones, one of 1500
    // after 20, and one of 3000 even in the middle of speech. The pre-roll counts towards these
    // lengths.
    const bool ends = m_silentRun >= m_endpointFrames
        || (m_utteranceFrames >= longUtteranceFrames && m_silentRun >= shortPauseFrames)
        || m_utteranceFrames >= maxUtteranceFrames;
    if (ends) {
        endUtterance();
        return;
    }
    if (m_pending.size() >= static_cast<std::size_t>(processEveryFrames) * frameSamples)
        decodePending();
    if (++m_sincePartial >= partialEveryFrames) {
        m_sincePartial = 0;
        // Decoded first, so that the hypothesis covers every frame up to this one.
        decodePending();
        std::string hypothesis = m_decoder.partial();
        if (!hypothesis.empty() && hypothesis != m_lastPartial) {
            m_lastPartial = hypothesis;
            m_partialSent = true;
            if (m_handlers.partial)
                m_handlers.partial(m_lastPartial);
        }
    }
}

void Recognizer::startUtterance()
{
    // Called before the flag is set: if it throws, abandon() will not try to end an utterance that
    // never began.
    m_decoder.startUtterance();
    m_inUtterance = true;
    // The pre-roll's first frame is frame 0 for the decoder. With 100 frames taken and 30 in the
    // pre-roll, that is stream frame 70, or 0.70 s.
    m_utteranceFirstFrame = m_frames - static_cast<std::int64_t>(m_preroll.size());
    m_utteranceFrames = static_cast<int>(m_preroll.size());
    m_silentRun = 0;
    m_sincePartial = 0;
    m_lastPartial.clear();
    m_partialSent = false;
    for (const auto &frame : m_preroll)
        m_pending.insert(m_pending.end(), frame.begin(), frame.end());
    m_preroll.clear();
    m_recent.clear();
    m_recentSpeech = 0;
    decodePending();
}

void Recognizer::decodePending()
{
    m_decoder.process(m_pending);
    m_pending.clear();
}

void Recognizer::endUtterance()
{
    // The flag stays set until this is done, so if decoding throws, abandon() can still close the
    // decoder's utterance.
    decodePending();
    m_inUtterance = false;
    const std::vector<DecodedWord> decoded = m_decoder.endUtterance();
    Utterance utterance;
    utterance.audioProcessed = secondsTaken();
    for (const DecodedWord &word : decoded) {
        // Word frames count from the start of the utterance: firstFrame 12 in one that began at
        // frame 70 gives 0.82 s. The end is that of the word's last frame, hence the 1, and is
        // capped below at the audio really taken in.
        const double start = static_cast<double>(m_utteranceFirstFrame + word.firstFrame) / framesPerSecond;
        const double end = static_cast<double>(m_utteranceFirstFrame + word.lastFrame + 1) / framesPerSecond;
        if (!utterance.transcript.empty())
            utterance.transcript += ' ';
        utterance.transcript += word.word;
        utterance.words.push_back({word.word, start, std::min(end, utterance.audioProcessed)});
    }
    // A result without words still clears the partial text the client shows.
    if ((!utterance.words.empty() || m_partialSent) && m_handlers.final)
        m_handlers.final(std::move(utterance));
}

} // namespace parvox
