#include "audio/MeetingAudioCheck.h"

#include "AudioAccess.h"

#include <QPointer>

namespace kolvi {

MeetingAudioCheck::MeetingAudioCheck(std::shared_ptr<AudioAccess> access, QObject *parent)
    : QObject(parent), m_access(std::move(access))
{
}

MeetingAudioCheck::~MeetingAudioCheck() = default;

void MeetingAudioCheck::refresh()
{
    if (!m_access || m_asking)
        return;
    ask();
}

QCoro::Task<> MeetingAudioCheck::ask()
{
    QPointer<MeetingAudioCheck> self(this);
    // Kept for the question's whole way, also when this check goes first.
    const std::shared_ptr<AudioAccess> access = m_access;
    m_asking = true;
    // Never throws: a server that cannot be reached offers nothing.
    const AudioAccessState state = co_await access->check();
    if (!self)
        co_return;
    m_asking = false;
    m_answered = true;
    const bool changed = state.meetingAudioSupported != m_available;
    m_available = state.meetingAudioSupported;
    if (changed)
        Q_EMIT availableChanged();
}

} // namespace kolvi
