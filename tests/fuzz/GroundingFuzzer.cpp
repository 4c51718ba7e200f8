// libFuzzer entry: arbitrary bytes as a model's answer, through decoding,
// placeholder removal, quote repair and validation.

#include "GroundingHarness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    kolvi::fuzz::runGroundingAnswer(QByteArrayView(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    return 0;
}
