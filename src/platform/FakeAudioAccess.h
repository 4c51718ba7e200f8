#pragma once

#include "AudioAccess.h"

#include <vector>

namespace kolvi {

// Access that a test sets by hand; records the settings pages it was asked
// to open.
class FakeAudioAccess final : public AudioAccess {
public:
    // What check() answers.
    AudioAccessState state;
    // Whether openSoundSettings() succeeds.
    bool settingsOpen = true;

    QCoro::Task<AudioAccessState> check() override;
    bool openSoundSettings(SoundSettingsPage page) override;

    int checks() const { return m_checks; }
    const std::vector<SoundSettingsPage> &openedPages() const { return m_opened; }

private:
    int m_checks = 0;
    std::vector<SoundSettingsPage> m_opened;
};

} // namespace kolvi
