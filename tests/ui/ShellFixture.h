#pragma once

#include "AppRouter.h"
#include "FixedAppearanceSource.h"
#include "MainWindowHost.h"
#include "QuickClicks.h"
#include "engines/EngineSupervisor.h"
#include "store/MeetingStore.h"
#include "store/RecordingCoordinator.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace kolvi::testing {

// The main window over a store on an empty temporary library, engines off
// and their probes sent to a closed port, with the record toggle and no
// updater. The window is loaded and shown.
class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeHost();
        host->load();
        QSignalSpy appeared(host.get(), &MainWindowHost::contentAppeared);
        host->showWindow();
        ASSERT_TRUE(appeared.count() > 0 || appeared.wait(10'000));
    }

    // The objects and the host, not yet loaded.
    void makeHost()
    {
        MeetingStore::Options options;
        options.storageRoot = temp.path() + u'/' + libraryFolderName;
        options.speechBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
        options.notesHealthURL = QUrl(QStringLiteral("http://127.0.0.1:9/health"));
        store = std::make_unique<MeetingStore>(std::move(options));
        engines = std::make_unique<EngineSupervisor>(EngineSupervisor::Options{});
        recordingEngines = std::make_unique<SupervisorRecordingEngines>(*engines);
        recorder = std::make_unique<RecordingCoordinator>(*store, *recordingEngines, router);
        host = std::make_unique<MainWindowHost>(store.get(), engines.get(), &router, nullptr, &appearance,
                                                recorder.get(), nullptr);
    }

    QQuickWindow *window() const { return host->window(); }

    // Lets the event loop run until the window's content has the window's
    // size (the platform delivers sizes through events).
    static bool laidOut(QQuickWindow *window)
    {
        return QTest::qWaitFor([window] { return window->contentItem()->size() == QSizeF(window->size()); }, 10'000);
    }

    // The first item of the window with this object name, searched through
    // the visual tree (items a Loader made are not its QObject children).
    QQuickItem *item(const char *name) const { return find(window()->contentItem(), QString::fromLatin1(name)); }

    static QQuickItem *find(QQuickItem *root, const QString &name) { return findItem(root, name); }

    QTemporaryDir temp;
    // The library folder's name in `temp` (set before SetUp to change it).
    QString libraryFolderName = QStringLiteral("library");
    std::unique_ptr<MeetingStore> store;
    std::unique_ptr<EngineSupervisor> engines;
    AppRouter router;
    std::unique_ptr<SupervisorRecordingEngines> recordingEngines;
    std::unique_ptr<RecordingCoordinator> recorder;
    FixedAppearanceSource appearance{false};
    std::unique_ptr<MainWindowHost> host;
};

} // namespace kolvi::testing
