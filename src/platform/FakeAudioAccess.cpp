/*
 * Answers the access check from a settable field, counting checks and recording requested pages.
 */
#include "FakeAudioAccess.h"

namespace kolvi {

QCoro::Task<AudioAccessState> FakeAudioAccess::check()
{
    ++m_checks;
    co_return state;
}

bool FakeAudioAccess::openSoundSettings(SoundSettingsPage page)
{
    m_opened.push_back(page);
    return settingsOpen;
}

} // namespace kolvi
