// What the built program makes on its first start is the user's alone from
// the moment it is made, whatever the umask: the library with its lock, the
// settings (they name the folder engine programs are started from), the
// application's data folder. Watched from outside while the program runs,
// and looked at once it has ended.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int modeOf(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return static_cast<int>(status.st_mode & 07777);
}

// Watches a folder and everything made below it while a program runs, and
// notes every entry another account could reach at the moment it was seen:
// open to group or others itself, below folders that all let them pass.
// What is made and tightened at once may slip by; what stays open for as
// long as a second process takes to look does not.
class ExposureWatch {
public:
    explicit ExposureWatch(QString base) : m_base(std::move(base)), m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // What is there already is not the program's.
        QDirIterator before(m_base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
        while (before.hasNext())
            m_before.insert(before.next());
        watchTree(m_base);
        m_thread = std::thread([this] { run(); });
    }
    ~ExposureWatch()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    ExposureWatch(const ExposureWatch &) = delete;
    ExposureWatch &operator=(const ExposureWatch &) = delete;

    bool watching() const { return m_fd >= 0; }

    // Each exposed entry once, by its path below the base and the mode seen.
    std::set<std::string> exposures()
    {
        const std::lock_guard lock(m_mutex);
        return m_exposures;
    }

private:
    void run()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        while (!m_stop) {
            pollfd poller{m_fd, POLLIN, 0};
            if (::poll(&poller, 1, 20) <= 0)
                continue;
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const auto folder = m_folders.find(event->wd);
                if (folder == m_folders.end() || event->len == 0)
                    continue;
                const QString path = folder->second + u'/' + QFile::decodeName(event->name);
                if (event->mask & IN_ISDIR)
                    watchTree(path);
                else
                    look(path);
            }
        }
    }

    void watchTree(const QString &folder)
    {
        const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                           IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (wd >= 0)
            m_folders[wd] = folder;
        look(folder);
        // What was made in it before the watch began.
        const QDir dir(folder);
        for (const QFileInfo &entry :
             dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.isDir() && !entry.isSymLink())
                watchTree(entry.filePath());
            else
                look(entry.filePath());
        }
    }

    void look(const QString &path)
    {
        if (path == m_base || !path.startsWith(m_base + u'/') || m_before.contains(path))
            return;
        const int mode = modeOf(path);
        if (mode < 0 || (mode & 077) == 0)
            return;
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode))
            return;
        for (QString above = QFileInfo(path).path(); above.startsWith(m_base); above = QFileInfo(above).path()) {
            const int folderMode = modeOf(above);
            if (folderMode < 0 || (folderMode & 011) == 0)
                return; // out of their reach
            if (above == m_base)
                break;
        }
        const std::lock_guard lock(m_mutex);
        m_exposures.insert(path.mid(m_base.size() + 1).toStdString() + QStringLiteral(" %1").arg(mode, 0, 8).toStdString());
    }

    const QString m_base;
    QSet<QString> m_before;
    const int m_fd;
    std::map<int, QString> m_folders; // the watching thread's, after the start
    std::mutex m_mutex;
    std::set<std::string> m_exposures;
    std::atomic_bool m_stop = false;
    std::thread m_thread;
};

// Every entry below `folder` (itself included) with its mode, for those open
// to group or others.
std::set<std::string> openEntries(const QString &base, const QString &folder)
{
    std::set<std::string> open;
    const auto note = [&](const QString &path) {
        const int mode = modeOf(path);
        if (mode >= 0 && (mode & 077) != 0)
            open.insert(path.mid(base.size() + 1).toStdString() + QStringLiteral(" %1").arg(mode, 0, 8).toStdString());
    };
    note(folder);
    QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        note(entries.next());
    return open;
}

} // namespace

TEST(PrivateFiles, NothingTheProgramMakesIsOpenToOtherAccountsAtAnyMoment)
{
    struct Case {
        const char *name;
        mode_t umask;
        // The library named at launch, below the home folder; none: the
        // default one in the data folder.
        const char *storageRoot;
        // The desktop's base folders exist already (as a desktop session
        // makes them), or are missing.
        bool baseFolders;
    };
    const Case cases[] = {
        {"the usual umask, a first start in a new home", 022, nullptr, false},
        {"no umask at all, a first start in a new home", 0, nullptr, false},
        {"no umask at all, a library named at launch in folders still to make", 0, "Documents/Meetings/library", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir temp;
        ASSERT_TRUE(temp.isValid());
        // A home folder as accounts have them, open to others' eyes.
        const QString home = temp.path() + QStringLiteral("/home");
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0755), 0);
        if (c.baseFolders) {
            for (const char *base : {".config", ".local/share", ".local/state"}) {
                ASSERT_TRUE(QDir(home).mkpath(QString::fromLatin1(base)));
                ASSERT_EQ(::chmod(QFile::encodeName(home + u'/' + QString::fromLatin1(base)).constData(), 0755), 0);
            }
            ASSERT_EQ(::chmod(QFile::encodeName(home + QStringLiteral("/.local")).constData(), 0755), 0);
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp.path());
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QStringList flags{QStringLiteral("--export-ui"), temp.path() + QStringLiteral("/window.png")};
        if (c.storageRoot)
            flags << QStringLiteral("--storage-root") << home + u'/' + QString::fromLatin1(c.storageRoot);

        std::set<std::string> seen;
        {
            ExposureWatch watch(home);
            ASSERT_TRUE(watch.watching());
            QProcess program;
            program.setProcessEnvironment(environment);
            const mode_t mask = c.umask;
            program.setChildProcessModifier([mask] { ::umask(mask); });
            program.start(QStringLiteral(KOLVI_BINARY), flags);
            ASSERT_TRUE(program.waitForFinished(180'000));
            ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
            seen = watch.exposures();
        }
        EXPECT_EQ(seen, std::set<std::string>());

        // Once it has ended, what it made is closed to others through and
        // through, not only behind a closed folder: the settings, the data
        // folder and the library with its lock and every folder made for it.
        const QString library = c.storageRoot ? home + u'/' + QString::fromLatin1(c.storageRoot)
                                              : home + QStringLiteral("/.local/share/Vellora/meetings");
        EXPECT_TRUE(QFile::exists(library + QStringLiteral("/.lock")));
        EXPECT_TRUE(QFile::exists(home + QStringLiteral("/.config/Vellora/Vellora.conf")));
        std::set<std::string> open;
        for (const QString &made : {home + QStringLiteral("/.config/Vellora"),
                                    home + QStringLiteral("/.local/share/Vellora"), library}) {
            if (QFileInfo::exists(made))
                open.merge(openEntries(home, made));
        }
        if (!c.baseFolders) {
            for (const char *base : {".config", ".local", ".local/share"})
                open.merge(openEntries(home, home + u'/' + QString::fromLatin1(base)));
        } else {
            for (const char *made : {"Documents", "Documents/Meetings", "Documents/Meetings/connections"})
                if (QFileInfo::exists(home + u'/' + QString::fromLatin1(made)))
                    open.merge(openEntries(home, home + u'/' + QString::fromLatin1(made)));
        }
        EXPECT_EQ(open, std::set<std::string>());
    }
}
