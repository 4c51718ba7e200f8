#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace kolvi::NotesModel {

// The SHA-256 digest, in lower-case hexadecimal, of the notes model file the
// application installs: Qwen3.5-4B in the Q4_K_M GGUF form by Unsloth, at the
// pinned revision e87f176479d0855a907a41277aca2f8ee7a09523 of the model hub
// repository unsloth/Qwen3.5-4B-GGUF (2,740,937,888 bytes). A download is
// installed only when its digest equals this one.
inline constexpr char expectedSha256[] = "00fe7986ff5f6b463e62455821146049db6f9313603938a70800d1fb69ef11a4";

// The size of that file. It alone decides whether the file counts as
// installed; the digest is checked once, when a download ends.
inline constexpr qint64 expectedBytes = 2'740'937'888;

// Where the installed file lives: "notes-model/Qwen3.5-4B-Q4_K_M.gguf" in the
// application's folder. Nothing when that folder cannot be had.
std::optional<QString> file();

// True exactly when the file at file() has the expected size; a missing or
// unreadable file, or one of another size, is not installed.
bool installed();

// The same test for a file elsewhere.
bool installedAt(const QString &path);

} // namespace kolvi::NotesModel
