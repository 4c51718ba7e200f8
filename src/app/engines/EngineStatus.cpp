// What the views offer and say about the engines. Each value is read afresh
// (a few file tests at most), so it always matches the files on disk.

#include "engines/EngineSupervisor.h"

#include "PlatformTexts.h"
#include "engines/NotesModel.h"

namespace kolvi {

namespace {

const QString intelKeyword = QStringLiteral("intel");

} // namespace

bool EngineSupervisor::transcriptsSlow() const
{
    const std::optional<EngineLayout> layout = currentLayout();
    return layout && layout->bundled && (!m_host.capable || EngineLayout::processorOnly());
}

bool EngineSupervisor::notesAvailable() const
{
    if (m_notesPreview)
        return *m_notesPreview != intelKeyword;
    if (m_notes.is(EngineState::Kind::Ready))
        return true;
    const std::optional<EngineLayout> layout = currentLayout();
    if (!layout)
        return false;
    return layout->notes(m_keyFile, m_host).has_value() || layout->bundledNotesBinary(m_host).has_value();
}

std::optional<QString> EngineSupervisor::notesUnavailableReason() const
{
    const QString reason = platformText(PlatformText::NotesNeedCapableComputer);
    if (m_notesPreview)
        return *m_notesPreview == intelKeyword ? std::optional<QString>(reason) : std::nullopt;
    const std::optional<EngineLayout> layout = currentLayout();
    if (!layout || !layout->bundled)
        return std::nullopt;
    if (!m_host.capable)
        return reason;
    // The installed application without a notes server of its own, and none
    // of the user's answering: say that notes exist and where to learn more.
    if (!notesAvailable())
        return platformText(PlatformText::NotesNeedServer);
    return std::nullopt;
}

bool EngineSupervisor::notesNeedDownload() const
{
    if (m_notesPreview)
        return !m_notesModel.is(NotesModelState::Kind::Ready);
    const std::optional<EngineLayout> layout = currentLayout();
    return layout && layout->bundledNotesBinary(m_host)
           && !NotesModel::installedAt(m_host.notesModel.file, m_host.notesModel.bytes);
}

void EngineSupervisor::previewNotesDownload(const QString &keyword)
{
    m_notesPreview = keyword;
    if (keyword == u"downloading")
        setNotesModel(NotesModelState::downloading(1'180'000'000));
    else if (keyword == u"verifying")
        setNotesModel(NotesModelState::verifying());
    else if (keyword == u"failed")
        setNotesModel(NotesModelState::failed(notesDownloadStopped));
    else
        setNotesModel(NotesModelState::missing());
}

} // namespace kolvi
