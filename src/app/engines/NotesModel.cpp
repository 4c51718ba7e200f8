#include "engines/NotesModel.h"

#include "AppPaths.h"

#include <QFileInfo>

namespace kolvi::NotesModel {

std::optional<QString> file()
{
    if (const auto folder = AppPaths::applicationFolder())
        return *folder + QStringLiteral("/notes-model/Qwen3.5-4B-Q4_K_M.gguf");
    return std::nullopt;
}

bool installed()
{
    const auto path = file();
    return path && installedAt(*path);
}

bool installedAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.size() == expectedBytes;
}

} // namespace kolvi::NotesModel
