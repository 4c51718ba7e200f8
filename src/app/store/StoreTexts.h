#pragma once

#include <QString>

// Sentences of the meeting store that more than one of its flows reports.
namespace kolvi::StoreTexts {

// A meeting's save failure (and what create() throws) when the library could
// not be opened.
inline QString storageUnavailable()
{
    return QStringLiteral("Meeting storage is unavailable");
}

// The error of an operation on the library when it could not be opened.
inline QString storageUnavailableSentence()
{
    return QStringLiteral("Meeting storage is unavailable.");
}

} // namespace kolvi::StoreTexts
