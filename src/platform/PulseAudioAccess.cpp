#include "PulseAudioAccess.h"

#include "PulseAudioCapture.h"
#include "SoundServerFailure.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace kolvi {

PulseAudioAccess::PulseAudioAccess(QString server, SoundSettings settings)
    : m_server(std::move(server))
    , m_settings(std::move(settings))
{
}

AudioAccessState PulseAudioAccess::stateOf(const CaptureDevices &devices)
{
    AudioAccessState state;
    state.microphone = devices.microphone ? AudioAccessState::Microphone::Authorized
                                          : AudioAccessState::Microphone::Denied;
    state.meetingAudioSupported = devices.system.has_value();
    state.meetingAudioAllowed = devices.system.has_value();
    return state;
}

AudioAccessState PulseAudioAccess::probe(const QString &server)
{
    try {
        PulseAudioCapture capture(server);
        return stateOf(capture.probe());
    } catch (const SoundServerFailure &) {
        // No server, a refused connection or no answer in time: nothing can
        // be recorded.
        return stateOf(CaptureDevices{});
    }
}

QCoro::Task<AudioAccessState> PulseAudioAccess::check()
{
    // The future is named: a temporary holding a copy of the address inside
    // the co_await expression is destroyed twice by GCC 12.
    QFuture<AudioAccessState> answer = QtConcurrent::run(&PulseAudioAccess::probe, m_server);
    co_return co_await answer;
}

bool PulseAudioAccess::openSoundSettings(SoundSettingsPage page)
{
    return m_settings.open(page);
}

} // namespace kolvi
