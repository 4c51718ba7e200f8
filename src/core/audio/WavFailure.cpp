/*
 * Gives each kind of recording-file error its sentence for the user and keeps the details beside
 * it for the calling code.
 */
#include "audio/WavFailure.h"

#include <utility>

namespace kolvi {
namespace {

QString sentence(WavFailure::Kind kind)
{
    switch (kind) {
    case WavFailure::Kind::CannotCreate:
        return QStringLiteral("The audio file could not be created. Check that the disk has free space and that the "
                              "library folder can be written.");
    case WavFailure::Kind::Closed:
        return QStringLiteral("The audio file was already closed, so no more audio could be saved in it.");
    case WavFailure::Kind::PartialSample:
        return QStringLiteral("The audio could not be saved because it did not consist of whole 16-bit samples.");
    case WavFailure::Kind::SizeLimit:
        return QStringLiteral("The audio file reached the 4 GB size limit of a WAV file. Later audio was not saved.");
    case WavFailure::Kind::NotRecording:
        return QStringLiteral("The audio file is not a 16 kHz mono 16-bit WAV recording, so it was left unchanged.");
    }
    // The switch has no default, so a compiler that checks enum switches can report a kind without
    // a sentence.
    return {};
}

} // namespace

// Neither the path nor the error number enters the message; a caller that needs them reads them
// from the object.
WavFailure::WavFailure(Kind kind, QString path, int errorNumber)
    : Failure(sentence(kind))
    , m_kind(kind)
    , m_path(std::move(path))
    , m_errorNumber(errorNumber)
{
}

} // namespace kolvi
