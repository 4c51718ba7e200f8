#pragma once

// The body of every test program's main. It points HOME and the XDG folders
// at a fresh temporary folder before anything else runs, so no test can read
// or write a real profile, and removes that folder afterwards. Engines are off
// (VELLORA_NO_ENGINES=1) unless a test turns them on itself, and windows use
// the offscreen platform unless QT_QPA_PLATFORM says otherwise. `Application`
// is the Qt application class the tests need (QCoreApplication, or
// QGuiApplication for tests of views).

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kolvi::testing {

template <class Application>
int runIsolatedTests(int argc, char **argv)
{
    char pattern[] = "/tmp/kolvi-test-XXXXXX";
    const char *home = ::mkdtemp(pattern);
    if (!home) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string base(home);
    for (const char *folder : {"data", "config", "cache", "state"})
        std::filesystem::create_directories(base + "/" + folder);
    ::setenv("HOME", home, 1);
    ::setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (base + "/state").c_str(), 1);
    // Nothing a test creates starts a local engine unless the test says so.
    ::setenv("VELLORA_NO_ENGINES", "1", 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    int status = 0;
    {
        Application app(argc, argv);
        QStandardPaths::setTestModeEnabled(true);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return status;
}

} // namespace kolvi::testing
