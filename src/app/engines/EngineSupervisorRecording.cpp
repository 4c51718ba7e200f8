// The hand-over of the machine to a recording.

#include "engines/EngineSupervisor.h"

#include "engines/EngineProcessTable.h"

#include <QProcess>

namespace kolvi {

QCoro::Task<std::optional<QString>> EngineSupervisor::prepareForRecording()
{
    m_recording = true;
    // The application's own notes server goes, running or not; the speech
    // engine is not looked at on this path.
    if (m_processes->has(m_host.notesPort)) {
        stopNotes();
        co_return std::nullopt;
    }
    QPointer<EngineSupervisor> self(this);
    const bool outside = co_await healthy(m_host.notesPort);
    if (!self)
        co_return std::nullopt;
    if (outside)
        co_return outsideNotesWarning;
    if (!m_speech.is(EngineState::Kind::Ready) && m_enabled)
        startSpeechInBackground();
    co_return std::nullopt;
}

void EngineSupervisor::recordingEnded()
{
    m_recording = false;
    if (!m_speech.is(EngineState::Kind::Ready) && m_enabled)
        startSpeechInBackground();
}

} // namespace kolvi
