// Libraries opened at run time: all or none, symbols found in any of them,
// and a table of functions loaded once, tried again while it fails.

#include "base/SharedLibraries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kolvi {
namespace {

TEST(SharedLibraries, OpensAllOrNoneAndSaysWhichWasMissing)
{
    std::string failure;
    std::optional<SharedLibraries> both = SharedLibraries::open({"libm.so.6", "libz.so.1"}, failure);
    ASSERT_TRUE(both) << failure;
    EXPECT_TRUE(failure.empty());
    // Found in whichever library has it.
    auto cosine = reinterpret_cast<double (*)(double)>(both->symbol("cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0), 1.0);
    EXPECT_NE(both->symbol("zlibVersion"), nullptr);
    EXPECT_EQ(both->symbol("kolvi_no_such_function"), nullptr);

    const std::optional<SharedLibraries> none =
        SharedLibraries::open({"libm.so.6", "libkolvi-no-such-library.so.9"}, failure);
    EXPECT_FALSE(none);
    EXPECT_NE(failure.find("libkolvi-no-such-library.so.9"), std::string::npos) << failure;
}

struct Table {
    double (*cosine)(double) = nullptr;
};

std::atomic<int> loads{0};
std::atomic<bool> present{false};

std::optional<Table> loadTable(std::string &failure)
{
    ++loads;
    std::optional<SharedLibraries> libraries =
        SharedLibraries::open({present ? "libm.so.6" : "libkolvi-no-such-library.so.9"}, failure);
    if (!libraries)
        return std::nullopt;
    Table table;
    table.cosine = reinterpret_cast<double (*)(double)>(libraries->symbol("cos"));
    libraries->keep();
    return table;
}

TEST(SharedLibraries, ATableLoadsOnceFromAnyThreadAndIsTriedAgainWhileItFails)
{
    using Loaded = LoadedOnce<Table, &loadTable>;
    EXPECT_EQ(Loaded::find(), nullptr);
    EXPECT_NE(Loaded::failure().find("libkolvi-no-such-library.so.9"), std::string::npos) << Loaded::failure();
    EXPECT_EQ(Loaded::find(), nullptr);
    EXPECT_EQ(loads, 2);

    present = true;
    std::vector<std::thread> threads;
    std::vector<const Table *> found(8, nullptr);
    for (std::size_t i = 0; i < found.size(); ++i)
        threads.emplace_back([&found, i] { found[i] = Loaded::find(); });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(loads, 3);
    for (const Table *table : found) {
        ASSERT_EQ(table, found.front());
        ASSERT_NE(table, nullptr);
    }
    // Kept loaded: the function still works after the libraries' set is gone.
    EXPECT_DOUBLE_EQ(found.front()->cosine(0), 1.0);
    EXPECT_TRUE(Loaded::failure().empty());
}

} // namespace
} // namespace kolvi
