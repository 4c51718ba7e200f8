/*
 * Carries capture errors between threads as exception pointers that hold a Failure, so that
 * handlers deal with one type.
 */
#include "audio/CaptureRecorder.h"

#include "speech/SpeechFailure.h"

namespace kolvi {

std::exception_ptr currentFailure()
{
    try {
        // Throws the exception being handled once more to sort it by type; with none being
        // handled, this would end the program.
        throw;
    } catch (const Failure &) {
        return std::current_exception();
    } catch (const std::exception &error) {
        return std::make_exception_ptr(SpeechFailure(
            QStringLiteral("The recording stopped because of an internal error: ") + QString::fromUtf8(error.what())
            + u'.'));
    } catch (...) {
        return std::make_exception_ptr(
            SpeechFailure(QStringLiteral("The recording stopped because of an internal error.")));
    }
}

void reportFailure(const CaptureRecorder::ErrorHandler &onError, const std::exception_ptr &error)
{
    // Calling an empty std::function would throw, and rethrowing a null pointer is undefined.
    if (!onError || !error)
        return;
    try {
        std::rethrow_exception(error);
    } catch (const Failure &failure) {
        onError(failure);
    } catch (...) {
        // currentFailure() holds only Failures.
    }
}

} // namespace kolvi
