#pragma once

#include <QString>
#include <QStringList>

namespace kolvi::SpeechModels {

// The two models the speech engine needs: their folders below the speech
// models folder, and the names its "pull" command takes, index for index.
const QStringList &folders();
const QStringList &aliases();

// The expected size of both models together, in bytes.
inline constexpr qint64 expectedBytes = 807'000'000;

// True when each model folder has a subfolder holding a file whose name ends
// in ".verified". A marker lying directly in a model folder does not count.
bool installed(const QString &modelsFolder);

// The sizes of every file below `folder` added up; links are not followed
// and what cannot be read counts 0.
qint64 bytesOnDisk(const QString &folder);

} // namespace kolvi::SpeechModels
