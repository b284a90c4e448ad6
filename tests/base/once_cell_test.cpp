/*
 * Checks a cell that is filled at most once: later sets are refused or end the process, depending
 * on the method, and threads racing to initialise it run one builder between them.
 */
#include "base/once_cell.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tv::base {
namespace {

TEST(OnceCell, SetOnceThenRefuses) {
    OnceCell<std::string> cell;
    EXPECT_EQ(cell.try_get(), nullptr);
    EXPECT_TRUE(cell.try_set("first"));
    EXPECT_FALSE(cell.try_set("second"));
    // The message matters only for an empty cell; here the first value comes back.
    EXPECT_EQ(cell.get("unused"), "first");
}

TEST(OnceCellDeathTest, SecondSetStopsWithItsMessage) {
    OnceCell<int> cell;
    cell.set(1, "Value already initialized");
    EXPECT_DEATH(cell.set(2, "Value already initialized"), "Value already initialized");
}

TEST(OnceCellDeathTest, ReadingAnEmptyCellStopsWithItsMessage) {
    OnceCell<int> cell;
    EXPECT_DEATH(cell.get("Value not initialized"), "Value not initialized");
}

TEST(OnceCell, ConcurrentFirstUseBuildsOnce) {
    OnceCell<int> cell;
    std::atomic<int> builds{0};
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            EXPECT_EQ(cell.get_or_init([&] {
                ++builds;
                return 42;
            }),
                      42);
        });
    }
    // Clearing joins the threads, so the count read next is final.
    threads.clear();
    EXPECT_EQ(builds.load(), 1);
}

}  // namespace
}  // namespace tv::base
