/*
 * Passes the sentence for the user on to the Failure base.
 */
#include "speech/SpeechFailure.h"

#include <utility>

namespace kolvi {

SpeechFailure::SpeechFailure(QString message)
    : Failure(std::move(message))
{
}

} // namespace kolvi
