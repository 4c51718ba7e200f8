#pragma once

#include "AudioAccess.h"
#include "SoundSettings.h"

#include <QString>

namespace kolvi {

struct CaptureDevices;

// Access as PulseAudio (or PipeWire through its PulseAudio service) grants
// it: the microphone is allowed while the server answers and offers a default
// input that is not a monitor; meeting audio is supported, and allowed, while
// it offers a monitor of the default output. Nothing here asks the user.
class PulseAudioAccess final : public AudioAccess {
public:
    // `server` as PulseAudioCapture takes it (empty: libpulse's own choice).
    explicit PulseAudioAccess(QString server = {}, SoundSettings settings = SoundSettings::desktop());

    // Probes the server on a pool thread (the probe waits for the server's
    // answers, a few seconds at most).
    QCoro::Task<AudioAccessState> check() override;
    bool openSoundSettings(SoundSettingsPage page) override;

    // What a probe's answer allows.
    static AudioAccessState stateOf(const CaptureDevices &devices);
    // The probe itself, blocking; a server that cannot be reached allows nothing.
    static AudioAccessState probe(const QString &server);

private:
    QString m_server;
    SoundSettings m_settings;
};

} // namespace kolvi
