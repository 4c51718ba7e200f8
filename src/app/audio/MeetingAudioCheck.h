#pragma once

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace kolvi {

class AudioAccess;

// Whether the call can be recorded now: the sound server offers a monitor of
// the default output. The sound server is asked off the main thread
// (AudioAccess::check()), so nothing shown ever waits on it, however long a
// hung server takes; the last answer is kept. An output can come or go at any
// time (the sound server starts after the application, a headset is
// unplugged), so those who show or use the answer ask again before they do.
// Main thread.
class MeetingAudioCheck : public QObject {
    Q_OBJECT

public:
    // Without `access`, the call is taken as recordable and nobody is asked
    // (the window export, whose pictures are the same on every computer).
    explicit MeetingAudioCheck(std::shared_ptr<AudioAccess> access, QObject *parent = nullptr);
    ~MeetingAudioCheck() override;

    // The last answer; until the first one, recordable.
    bool available() const noexcept { return m_available; }
    // Whether the sound server has answered at least once.
    bool answered() const noexcept { return m_answered; }

    // Asks the sound server again. A question still under way answers this
    // one too.
    void refresh();

Q_SIGNALS:
    // The answer differs from the one before.
    void availableChanged();

private:
    QCoro::Task<> ask();

    std::shared_ptr<AudioAccess> m_access;
    bool m_available = true;
    bool m_answered = false;
    bool m_asking = false;
};

} // namespace kolvi
