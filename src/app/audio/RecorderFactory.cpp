/*
 * Supplies the two recorder makers; each call makes a new recorder, shared by pointer and seen
 * only through the common interface.
 */
#include "audio/RecorderFactory.h"

#include "audio/AudioRecorder.h"
#include "audio/SystemAudioRecorder.h"

namespace kolvi {

RecorderFactory RecorderFactory::soundServer()
{
    return {
        [] { return std::shared_ptr<CaptureRecorder>(std::make_shared<AudioRecorder>()); },
        [] { return std::shared_ptr<CaptureRecorder>(std::make_shared<SystemAudioRecorder>()); },
    };
}

} // namespace kolvi
