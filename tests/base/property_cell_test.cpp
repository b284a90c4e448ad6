#include "base/property_cell.h"

#include <algorithm>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tv::base {
namespace {

// Identities drawn at the same time from several threads are still all
// different, and none is the 0 of an unset cell.
TEST(NextUniqueId, NeverRepeatsAcrossThreads) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 20000;
    std::vector<std::vector<std::uint64_t>> drawn(kThreads);
    {
        std::vector<std::jthread> threads;
        for (auto& ids : drawn) {
            threads.emplace_back([&ids] {
                for (int i = 0; i < kPerThread; ++i) ids.push_back(next_unique_id());
            });
        }
    }
    std::vector<std::uint64_t> all;
    for (const auto& ids : drawn) all.insert(all.end(), ids.begin(), ids.end());
    std::ranges::sort(all);
    EXPECT_EQ(std::ranges::adjacent_find(all), all.end());
    EXPECT_NE(all.front(), 0U);
    EXPECT_NE(PropertyCell<bool>::fresh(true).id, PropertyCell<bool>::fresh(true).id);
}

}  // namespace
}  // namespace tv::base
