/*
 * Picks the user's sentence from the kind and hands it to the base, which must have it before
 * m_kind is set.
 */
#include "audio/TimelineFailure.h"

namespace kolvi {
namespace {

QString sentence(TimelineFailure::Kind kind)
{
    switch (kind) {
    case TimelineFailure::Kind::ExceededCapacity:
        return QStringLiteral("Audio arrived faster than it could be saved, so the capture was stopped.");
    case TimelineFailure::Kind::InvalidTimestamp:
        return QStringLiteral("Audio arrived with a time that does not fit the recording, so the capture was stopped.");
    }
    // Reached only by a value outside the enum, which gives an empty message.
    return {};
}

} // namespace

TimelineFailure::TimelineFailure(Kind kind)
    : Failure(sentence(kind))
    , m_kind(kind)
{
}

} // namespace kolvi
