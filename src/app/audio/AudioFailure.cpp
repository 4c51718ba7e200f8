/*
 * Builds each failure's sentence from its kind before the base class is constructed, taking the
 * microphone text from the platform's own.
 */
#include "audio/AudioFailure.h"

#include "PlatformTexts.h"

namespace kolvi {
namespace {

QString sentence(AudioFailure::Kind kind)
{
    switch (kind) {
    case AudioFailure::Kind::Permission:
        return platformText(PlatformText::MicrophoneAccess);
    case AudioFailure::Kind::Format:
        return QStringLiteral("The selected audio device has no usable input format.");
    case AudioFailure::Kind::Conversion:
        return QStringLiteral("Audio could not be converted to 16 kHz PCM. The original file was not changed.");
    }
    // Reached only by a value outside the enumerators, which gets a null string.
    return {};
}

} // namespace

AudioFailure::AudioFailure(Kind kind)
    : Failure(sentence(kind))
    , m_kind(kind)
{
}

} // namespace kolvi
