// libFuzzer entry: arbitrary bytes as a model's answer, through decoding,
// placeholder removal, quote repair and validation.

#include "GroundingHarness.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t *data, std::size_t size, std::size_t maxSize);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    kolvi::fuzz::runGroundingAnswer(QByteArrayView(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    return 0;
}

// Half of the mutations are libFuzzer's own (bytes); the other half change
// the values of a readable answer and keep it readable, so that repair and
// validation see many answers whose quotes nearly match the transcript.
extern "C" std::size_t LLVMFuzzerCustomMutator(
    std::uint8_t *data, std::size_t size, std::size_t maxSize, unsigned int seed)
{
    std::mt19937 random(seed);
    if (random() % 2 == 0) {
        const auto mutated = kolvi::fuzz::mutateAnswerValues(
            QByteArrayView(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)), random);
        if (mutated && static_cast<std::size_t>(mutated->size()) <= maxSize) {
            std::memcpy(data, mutated->constData(), static_cast<std::size_t>(mutated->size()));
            return static_cast<std::size_t>(mutated->size());
        }
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}
