#pragma once

#include <gtest/gtest.h>

#include <optional>

namespace kolvi::testing {

// Runs `call` and returns the kind of the `Error` it threw, or nothing when it
// threw none; any other exception passes through. Checks on the way that the
// error carries its kind's own sentence.
template <class Error, class F>
std::optional<typename Error::Kind> errorKindOf(F &&call)
{
    try {
        call();
    } catch (const Error &error) {
        EXPECT_EQ(error.message(), Error(error.kind()).message());
        return error.kind();
    }
    return std::nullopt;
}

} // namespace kolvi::testing
