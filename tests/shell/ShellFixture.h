#pragma once

#include "QuitPrompt.h"
#include "ShellCalendar.h"
#include "audio/CaptureRecorder.h"
#include "EventLoopWait.h"
#include "base/Failure.h"
#include "library/MeetingRepository.h"
#include "records/CalendarEvent.h"
#include "store/MeetingStore.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <thread>

namespace kolvi::testing {

// A recorder that writes an empty file where a recorder writes its audio and
// records nothing.
class SilentRecorder final : public CaptureRecorder {
public:
    void start(const QString &url, PcmHandler, ErrorHandler, LevelsHandler) override
    {
        QFile file(url);
        if (!file.open(QIODevice::WriteOnly))
            throw Failure(QStringLiteral("cannot write ") + url);
        ++starts;
    }
    void stop() override { ++stops; }
    int starts = 0;
    int stops = 0;
};

// Upcoming calls a test sets, and the preview it asked for.
class FakeCalendar final : public ShellCalendar {
public:
    QList<CalendarEvent> events;
    std::optional<Timestamp> previewAt;

    QObject *store() override { return this; }
    QList<CalendarEvent> upcoming() const override { return events; }
    MeetingReminders *reminders() override { return nullptr; }
    void showPreview(Timestamp now) override { previewAt = now; }
};

// Answers the quit prompt after a moment, running `before` first.
class FakeQuitPrompt final : public QuitPrompt {
public:
    Choice answer = Choice::KeepOpen;
    std::function<void()> before;
    int asked = 0;

    QCoro::Task<Choice> ask() override
    {
        ++asked;
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (before)
            before();
        co_return answer;
    }
};

// A call on the test's calendar.
inline CalendarEvent call(const QString &record, const QString &title = QStringLiteral("Design review"))
{
    CalendarEvent event;
    event.source = MeetingSource(QStringLiteral("eventkit"), QStringLiteral("local"), QStringLiteral("work"), record,
                                 std::nullopt, std::nullopt, std::nullopt, false);
    event.title = title;
    event.start = Timestamp::now();
    return event;
}

// Store options for a library in `root` whose recorders record nothing and
// whose engines are not there.
inline MeetingStore::Options silentStore(const QString &root, std::shared_ptr<SilentRecorder> recorder)
{
    MeetingStore::Options options;
    options.storageRoot = root;
    options.speechBaseURL = deadAddress();
    options.notesHealthURL = deadAddress().resolved(QUrl(QStringLiteral("/health")));
    options.meetingAudioAvailable = false;
    options.recorders.microphone = [recorder] { return std::shared_ptr<CaptureRecorder>(recorder); };
    options.recorders.meeting = [recorder] { return std::shared_ptr<CaptureRecorder>(recorder); };
    options.recorderDeadline = std::chrono::seconds(5);
    return options;
}

// Makes every save of the meeting's record fail: a folder stands where the
// file goes.
inline void blockRecord(const QString &root, const QUuid &id)
{
    const QString record = MeetingRepository(root).directory(id) + QStringLiteral("/meeting.json");
    QFile::remove(record);
    QDir().mkpath(record + QStringLiteral("/blocked"));
}

inline void unblockRecord(const QString &root, const QUuid &id)
{
    QDir(MeetingRepository(root).directory(id) + QStringLiteral("/meeting.json")).removeRecursively();
}

} // namespace kolvi::testing
