#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace kolvi::EngineLogs {

// The folder of the engines' logs (AppPaths::logFolder()). Engine output can
// hold transcript text, so the folder is only the user's (0700) and so is
// every log file (0600).
std::optional<QString> folder();

// "speech.log" for the speech engine's port, "notes.log" for any other.
QString fileName(quint16 port, quint16 speechPort);

// Opens the log file of that name for appending (each launch adds to what the
// earlier ones wrote; nothing is truncated or rotated). Creates the folder
// (0700) and the file (0600) when missing and tightens them when they are
// wider; a link at the file's path is refused rather than followed. Returns
// the descriptor, which the caller closes, or -1.
int openForAppending(const QString &fileName);

} // namespace kolvi::EngineLogs
