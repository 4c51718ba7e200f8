#include "AudioFixtures.h"
#include "SingleInstance.h"
#include "ShellFixture.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QtConcurrent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kolvi;
using namespace kolvi::testing;

namespace {

// The bus name a test's instances answer at: each test has its own, since
// the tests run side by side on one private bus.
QString ownService()
{
    return QStringLiteral("org.kolvi.KolviTest.")
        + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

// A connection of its own to the tests' private session bus, or none.
QDBusConnection privateBus(const QString &name)
{
    const QByteArray address = qgetenv("KOLVI_TEST_KEYRING_BUS");
    if (address.isEmpty())
        return QDBusConnection(QString());
    return QDBusConnection::connectToBus(QString::fromUtf8(address), name);
}

} // namespace

TEST(SingleInstance, OneProcessHoldsALibraryAndALockOfADeadProcessIsTakenOver)
{
    const QString service = ownService();
    QTemporaryDir temp;
    const QString library = temp.path() + QStringLiteral("/library");
    ASSERT_TRUE(QDir().mkpath(library));
    // Another process holds the library's lock (flock's shell, which it
    // becomes, holds it and ends with it).
    QProcess holder;
    holder.start(QStringLiteral("flock"), {QStringLiteral("--no-fork"), SingleInstance::lockPath(library),
                                           QStringLiteral("-c"), QStringLiteral("echo held; exec sleep 60")});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(holder.waitForReadyRead(30000));

    SingleInstance second(library, service);
    EXPECT_FALSE(second.lock());
    EXPECT_TRUE(second.lockFailure().startsWith(QStringLiteral("Another Kolvi process is using the library in ")))
        << second.lockFailure().toStdString();

    holder.kill();
    holder.waitForFinished();
    // Its owner is gone, and its lock with it.
    SingleInstance third(library, service);
    EXPECT_TRUE(third.lock()) << third.lockFailure().toStdString();
    SingleInstance fourth(library, service);
    EXPECT_FALSE(fourth.lock());
}

// A lock file that only names its owner (as one left by a crash names a
// process whose number may have been taken by any other program since)
// holds nothing: only a live lock does. Taken over, the file is the user's
// alone, whatever mode it was left with.
TEST(SingleInstance, ALockFileWithoutALiveLockIsTakenOverAndMadePrivate)
{
    QTemporaryDir temp;
    const QString library = temp.path() + QStringLiteral("/library");
    ASSERT_TRUE(QDir().mkpath(library));
    QFile lockFile(SingleInstance::lockPath(library));
    ASSERT_TRUE(lockFile.open(QIODevice::WriteOnly));
    lockFile.write(QByteArray::number(QCoreApplication::applicationPid()) + "\nkolvi\n"
                   + QSysInfo::machineHostName().toUtf8() + "\n");
    lockFile.close();
    ASSERT_TRUE(lockFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

    SingleInstance instance(library, ownService());
    ASSERT_TRUE(instance.lock()) << instance.lockFailure().toStdString();
    EXPECT_EQ(QFile::permissions(SingleInstance::lockPath(library)) & (QFile::ReadGroup | QFile::WriteGroup
                                                                        | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}

// Whatever stands at ".lock" in place of a lock file is named in the
// failure, so that the user can clear it; nothing it points to is touched.
// Any other failure to lock is told in the system's own words.
TEST(SingleInstance, ALockPathThatIsNoRegularFileIsNamedInTheFailure)
{
    struct Case {
        const char *what;
        std::function<bool(const QString &lock, const QString &elsewhere)> make;
        const char *says; // after the lock's path, when the failure names it
        bool namesLock = true;
        // The library is a disk of its own, which only a child process sees:
        // the case is made and locked there.
        bool ownDisk = false;
    };
    const Case cases[] = {
        {"a link to a file", [](const QString &lock, const QString &elsewhere) {
             QFile target(elsewhere);
             return target.open(QIODevice::WriteOnly) && target.write("keep\n") == 5 && (target.close(), true)
                 && QFile::link(elsewhere, lock);
         }, " is a symbolic link, not a regular file)."},
        {"a dangling link", [](const QString &lock, const QString &elsewhere) { return QFile::link(elsewhere, lock); },
         " is a symbolic link, not a regular file)."},
        {"a link to a folder", [](const QString &lock, const QString &elsewhere) {
             return QDir().mkpath(elsewhere) && QFile::link(elsewhere, lock);
         }, " is a symbolic link, not a regular file)."},
        {"a folder", [](const QString &lock, const QString &) { return QDir().mkpath(lock); },
         " is not a regular file)."},
        {"a named pipe", [](const QString &lock, const QString &) {
             return ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0;
         }, " is not a regular file)."},
        {"a socket", [](const QString &lock, const QString &) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const QByteArray name = QFile::encodeName(lock);
             if (fd < 0 || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path)
                 return false;
             std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
             const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
             ::close(fd);
             return bound;
         }, " is not a regular file)."},
        {.what = "the library on a read-only file system",
         .make = [](const QString &lock, const QString &) {
             const QByteArray library = QFile::encodeName(QFileInfo(lock).path());
             return ::mount(nullptr, library.constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                            nullptr)
                 == 0;
         },
         .says = "Read-only file system).",
         .namesLock = false,
         .ownDisk = true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir temp;
        const QString library = temp.path() + QStringLiteral("/library");
        ASSERT_TRUE(QDir().mkpath(library));
        const QString lock = SingleInstance::lockPath(library);
        const QString elsewhere = temp.path() + QStringLiteral("/elsewhere");
        const auto failureToLock = [&]() -> QByteArray {
            if (!c.make(lock, elsewhere))
                return "(not made)";
            SingleInstance instance(library, ownService());
            return instance.lock() ? QByteArray("(locked)") : instance.lockFailure().toUtf8();
        };
        const std::optional<QByteArray> failure =
            c.ownDisk ? fixtures::runOnSmallDisk(library, 1024 * 1024, failureToLock) : failureToLock();
        if (!failure)
            GTEST_SKIP() << "no disk of its own can be mounted here";
        EXPECT_EQ(QString::fromUtf8(*failure),
                  QStringLiteral("The library in %1 could not be locked for this process (%2")
                          .arg(QFileInfo(library).canonicalFilePath(), c.namesLock ? lock : QString())
                      + QString::fromUtf8(c.says));
        // What the link points to is left as it was.
        if (QFileInfo(elsewhere).isFile()) {
            QFile target(elsewhere);
            ASSERT_TRUE(target.open(QIODevice::ReadOnly));
            EXPECT_EQ(target.readAll(), QByteArray("keep\n"));
        }
    }
}

TEST(SingleInstance, ASecondLaunchAsksTheFirstToShowItsWindow)
{
    const QString service = ownService();
    QDBusConnection firstBus = privateBus(QStringLiteral("first"));
    QDBusConnection secondBus = privateBus(QStringLiteral("second"));
    if (!firstBus.isConnected() || !secondBus.isConnected())
        GTEST_SKIP() << "no private session bus (run under scripts/with-test-keyring)";
    QTemporaryDir temp;
    const QString library = temp.path() + QStringLiteral("/library");
    const QString otherLibrary = temp.path() + QStringLiteral("/other");

    SingleInstance first(library, service);
    ASSERT_TRUE(first.lock());
    ASSERT_TRUE(first.listen(firstBus));
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activationRequested, [&] { ++activations; });

    // The asking side blocks its thread until the answer: ask from another
    // thread while this one serves the first instance.
    QFuture<bool> asked = QtConcurrent::run([&] { return SingleInstance::activateOther(library, service, secondBus); });
    ASSERT_TRUE(settle([&] { return asked.isFinished(); }));
    EXPECT_TRUE(asked.result());
    EXPECT_EQ(activations, 1);

    // The same library by other names: through a link, with "..", with a
    // trailing slash.
    ASSERT_TRUE(QFile::link(library, temp.path() + QStringLiteral("/link")));
    for (const QString &name : {temp.path() + QStringLiteral("/link"), temp.path() + QStringLiteral("/link/"),
                                temp.path() + QStringLiteral("/other/../link")}) {
        asked = QtConcurrent::run([&] { return SingleInstance::activateOther(name, service, secondBus); });
        ASSERT_TRUE(settle([&] { return asked.isFinished(); }));
        EXPECT_TRUE(asked.result()) << name.toStdString();
    }
    EXPECT_EQ(activations, 4);

    // The same name can be had only once.
    SingleInstance other(otherLibrary, service);
    EXPECT_FALSE(other.listen(secondBus));
    // A launch on another library is not the first instance's to answer.
    asked = QtConcurrent::run([&] { return SingleInstance::activateOther(otherLibrary, service, secondBus); });
    ASSERT_TRUE(settle([&] { return asked.isFinished(); }));
    EXPECT_FALSE(asked.result());
    EXPECT_EQ(activations, 4);
}

// A first launch through a link to a folder whose library is made only by
// the lock knows the library by its own name afterwards.
TEST(SingleInstance, AFirstLaunchThroughALinkKnowsItsLibraryByItsOwnName)
{
    const QString service = ownService();
    QDBusConnection firstBus = privateBus(QStringLiteral("linked-first"));
    QDBusConnection secondBus = privateBus(QStringLiteral("linked-second"));
    if (!firstBus.isConnected() || !secondBus.isConnected())
        GTEST_SKIP() << "no private session bus (run under scripts/with-test-keyring)";
    QTemporaryDir temp;
    ASSERT_TRUE(QDir(temp.path()).mkdir(QStringLiteral("real")));
    ASSERT_TRUE(QFile::link(temp.path() + QStringLiteral("/real"), temp.path() + QStringLiteral("/via")));
    SingleInstance first(temp.path() + QStringLiteral("/via/library"), service);
    ASSERT_TRUE(first.lock());
    ASSERT_TRUE(first.listen(firstBus));
    QFuture<bool> asked = QtConcurrent::run([&] {
        return SingleInstance::activateOther(temp.path() + QStringLiteral("/real/library"), service, secondBus);
    });
    ASSERT_TRUE(settle([&] { return asked.isFinished(); }));
    EXPECT_TRUE(asked.result());
}

TEST(SingleInstance, AskingWhenNoInstanceAnswersFails)
{
    QDBusConnection bus = privateBus(QStringLiteral("lonely"));
    if (!bus.isConnected())
        GTEST_SKIP() << "no private session bus (run under scripts/with-test-keyring)";
    QTemporaryDir temp;
    EXPECT_FALSE(SingleInstance::activateOther(temp.path(), QStringLiteral("org.kolvi.Nobody"), bus,
                                               std::chrono::seconds(2)));
}
