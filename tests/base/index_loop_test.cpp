#include "base/index_loop.h"

#include <atomic>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace tv::base {
namespace {

TEST(Execution, ResolveKeepsAForcedModeAndDecidesAutomaticBySize) {
    struct Row {
        Execution requested;
        bool large;
        Execution expected;
    };
    const Row rows[] = {
        {Execution::Automatic, false, Execution::Serial},  {Execution::Automatic, true, Execution::Parallel},
        {Execution::Serial, true, Execution::Serial},      {Execution::Serial, false, Execution::Serial},
        {Execution::Parallel, false, Execution::Parallel}, {Execution::Parallel, true, Execution::Parallel},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(resolve(row.requested, row.large), row.expected)
            << static_cast<int>(row.requested) << " large=" << row.large;
    }
}

// Counts that are empty, below one grain, on a grain boundary and across
// many grains.
constexpr std::uint32_t kCounts[] = {0, 1, 63, 64, 65, 100'003};
constexpr std::uint32_t kGrain = 64;

TEST(ForEachIndex, SerialVisitsEveryIndexOnceInOrder) {
    for (const std::uint32_t count : kCounts) {
        std::vector<std::uint32_t> seen;
        for_each_index(Execution::Serial, count, kGrain, [&](std::uint32_t i) { seen.push_back(i); });
        ASSERT_EQ(seen.size(), count);
        for (std::uint32_t i = 0; i < count; ++i) ASSERT_EQ(seen[i], i) << "count " << count;
    }
}

TEST(ForEachIndex, ParallelVisitsEveryIndexExactlyOnce) {
    for (const std::uint32_t count : kCounts) {
        std::vector<std::atomic<int>> hits(count);
        for_each_index(Execution::Parallel, count, kGrain,
                       [&](std::uint32_t i) { hits[i].fetch_add(1, std::memory_order_relaxed); });
        for (std::uint32_t i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << "index " << i << " of " << count;
    }
}

}  // namespace
}  // namespace tv::base
