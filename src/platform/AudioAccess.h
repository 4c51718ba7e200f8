#pragma once

#include <QCoroTask>

namespace kolvi {

// What the sound server lets this application record, as the first-run
// access step and the settings window show it.
struct AudioAccessState {
    // Whether the user's voice can be recorded. A desktop sound server asks
    // nothing: it either offers an input or it does not (authorized or
    // denied); the other two answers come from permission systems that ask.
    enum class Microphone { NotDetermined, Restricted, Denied, Authorized };

    Microphone microphone = Microphone::NotDetermined;
    // The call can be recorded on this computer at all (the sound server
    // offers a monitor of the default output).
    bool meetingAudioSupported = false;
    // The call may be recorded now.
    bool meetingAudioAllowed = false;

    friend bool operator==(const AudioAccessState &, const AudioAccessState &) = default;
};

// The page of the desktop's sound settings to show.
enum class SoundSettingsPage { Input, Output };

// Asks the sound server what this application may record, and sends the user
// to the desktop's sound settings. Main thread.
class AudioAccess {
public:
    virtual ~AudioAccess() = default;

    // What the sound server offers now. Never throws: a server that cannot be
    // reached allows nothing. Resumes on the main thread.
    virtual QCoro::Task<AudioAccessState> check() = 0;

    // Starts the desktop's sound settings at `page`; false when no known
    // settings program could be started.
    virtual bool openSoundSettings(SoundSettingsPage page) = 0;
};

} // namespace kolvi
