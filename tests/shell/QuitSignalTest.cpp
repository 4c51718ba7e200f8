/*
 * Starts a child process that either records or holds an edit it cannot save, sends it real
 * signals and checks how it ends. The constructor launches the child, and ready() has to succeed
 * before signal() is used. The exit status, the output and the library left on disk then show the
 * result.
 */
#include "library/MeetingRepository.h"
#include "files/FileSystem.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace kolvi;

namespace {

struct Child {
    QTemporaryDir temp;
    // Built from temp, so temp stays declared above it; the process is also destroyed before its
    // folder is removed.
    QString root = temp.path() + QStringLiteral("/library");
    QProcess process;

    explicit Child(const QString &mode)
    {
        process.start(QStringLiteral(KOLVI_QUIT_CHILD), {mode, root});
    }

    bool ready()
    {
        if (!process.waitForReadyRead(20'000))
            return false;
        return process.readLine().trimmed() == "ready";
    }

    void signal(int number) { ::kill(static_cast<pid_t>(process.processId()), number); }
};

} // namespace

TEST(QuitSignal, EachQuitSignalStopsTheRecordingThenQuits)
{
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        Child child(QStringLiteral("record"));
        ASSERT_TRUE(child.ready()) << child.process.readAllStandardError().toStdString();
        child.signal(number);
        ASSERT_TRUE(child.process.waitForFinished(20'000));
        EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.process.exitCode(), 0);
        // ready() has already taken the first line, so what remains is the stop count: the
        // recorder was stopped once.
        EXPECT_EQ(child.process.readAllStandardOutput().trimmed(), "ended 1");

        const MeetingRepository repository(child.root);
        const QList<Meeting> meetings = repository.loadRecovering().meetings;
        ASSERT_EQ(meetings.size(), 1);
        EXPECT_EQ(meetings.first().status, QStringLiteral("Audio saved · retry transcription"));
    }
}

TEST(QuitSignal, UnsavedEditsHoldTheQuit)
{
    Child child(QStringLiteral("unsaved"));
    ASSERT_TRUE(child.ready()) << child.process.readAllStandardError().toStdString();
    child.signal(SIGTERM);
    // Still running: nobody chose to quit without the edit.
    EXPECT_FALSE(child.process.waitForFinished(1500));
    child.process.kill();
    child.process.waitForFinished(5000);
}
