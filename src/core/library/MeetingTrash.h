#pragma once

#include "base/Failure.h"
#include "base/Timestamp.h"
#include "records/Meeting.h"

#include <QUuid>

namespace kolvi {

// One meeting in Recently deleted: its record and when it was deleted.
struct DeletedMeeting {
    Meeting meeting;
    Timestamp deletedAt; // from the folder's "deleted.json", or when it was first listed without one

    QUuid id() const { return meeting.id; }
    // The moment from which the meeting is due to be erased.
    Timestamp erasesAt(double retention) const { return deletedAt.addingSeconds(retention); }
};

// Why a meeting could not be moved to, restored from or erased in Recently
// deleted, each with its fixed sentence.
class MeetingTrashError : public Failure {
public:
    enum class Kind { NotFound, AlreadyInLibrary, AlreadyDeleted };

    explicit MeetingTrashError(Kind kind);

    Kind kind() const noexcept { return m_kind; }

    friend bool operator==(const MeetingTrashError &a, const MeetingTrashError &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

} // namespace kolvi
