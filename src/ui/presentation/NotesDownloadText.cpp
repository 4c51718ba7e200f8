/*
 * Picks a display text by the kind of the held model state; a kind without a case gives nullopt,
 * so there is no text rather than an empty one.
 */
#include "presentation/NotesDownloadText.h"

#include "engines/NotesModel.h"
#include "presentation/ByteCount.h"

#include <cmath>

namespace kolvi {

std::optional<QString> NotesDownloadText::detail() const
{
    switch (m_state.kind()) {
    case NotesModelState::Kind::Downloading:
        return ByteCount::file(m_state.bytes()) + QStringLiteral(" of ") + ByteCount::file(NotesModel::expectedBytes)
               + QStringLiteral(" \u00B7 only needed once");
    case NotesModelState::Kind::Verifying:
        return QStringLiteral("Checking the download");
    // A failed download lands here too: only sidebar() has words for it.
    default:
        return std::nullopt;
    }
}

std::optional<QString> NotesDownloadText::sidebar() const
{
    switch (m_state.kind()) {
    case NotesModelState::Kind::Downloading: {
        // Dividing as doubles keeps the fraction that integer division would lose: 1.18 of 2.74
        // gives 43.07 and shows 43.
        const double percent = double(m_state.bytes()) / double(NotesModel::expectedBytes) * 100.0;
        return QStringLiteral("Downloading notes model ") + QString::number(qint64(std::trunc(percent)))
               + QStringLiteral("%");
    }
    case NotesModelState::Kind::Failed:
        return QStringLiteral("Notes download stopped");
    case NotesModelState::Kind::Verifying:
        return QStringLiteral("Checking notes model");
    default:
        return std::nullopt;
    }
}

} // namespace kolvi
