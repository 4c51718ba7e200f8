#pragma once

#include "base/Failure.h"

#include <QString>

#include <exception>

namespace kolvi {

// The text a person is shown for a caught error: a Failure's message, else
// the exception's own text.
inline QString failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Failure &failure) {
        return failure.message();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace kolvi
