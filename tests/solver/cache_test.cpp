/*
 * Pins down the sharded cache's rules on weight limits, eviction order, repeated inserts, failed
 * computations and counters, then checks pattern fills built from many threads. The
 * single-threaded eviction tests force all keys into one shard so that its share of the total
 * weight can be filled exactly. The threaded tests let each thread write only its own slots and
 * read the results after joining, so they need no lock of their own.
 */
#include "solver/internal/sharded_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "solver/face_pattern.h"

namespace tv::solver {
namespace {

// Every key hashes alike, so all entries share one shard.
struct OneShard {
    std::size_t operator()(int) const { return 0; }
};

using Cache = ShardedCache<int, std::shared_ptr<int>, OneShard>;

// The total is 1600, but one shard's share is 100: weight 101 is refused and weight 100 still
// fits. A refused insert still hands the value back, so the caller can use it.
TEST(ShardedCacheTest, HeavyEntriesAreNeverStored) {
    Cache cache(16 * 100);
    auto value = std::make_shared<int>(1);
    EXPECT_EQ(cache.insert(1, value, 101), value);
    EXPECT_FALSE(cache.lookup(1));
    cache.insert(2, value, 100);
    EXPECT_TRUE(cache.lookup(2));
}

TEST(ShardedCacheTest, FullShardEvictsOldestFirstEvenAfterHits) {
    Cache cache(16 * 100);
    for (int k = 0; k < 4; ++k) cache.insert(k, std::make_shared<int>(k), 25);
    EXPECT_TRUE(cache.lookup(0));  // a hit does not protect it
    // The four entries fill the shard with 4 * 25 = 100. Adding 40 makes 140; dropping key 0 gives
    // 115, still too much, and dropping key 1 gives 90, so keys 2, 3 and 4 stay.
    cache.insert(4, std::make_shared<int>(4), 40);
    EXPECT_FALSE(cache.lookup(0));
    EXPECT_FALSE(cache.lookup(1));
    EXPECT_TRUE(cache.lookup(2));
    EXPECT_TRUE(cache.lookup(4));
}

TEST(ShardedCacheTest, FirstStoreWins) {
    Cache cache(1 << 20);
    auto first = std::make_shared<int>(1);
    auto second = std::make_shared<int>(2);
    EXPECT_EQ(cache.insert(7, first, 10), first);
    // The pointers are compared, not the numbers: the second insert returns the stored object and
    // drops its own, so callers must go on with the returned value.
    EXPECT_EQ(cache.insert(7, second, 10), first);
    EXPECT_EQ(cache.size(), 1u);
}

TEST(ShardedCacheTest, ThrowingComputationStoresNothingAndBlocksNoOne) {
    ShardedCache<int, std::shared_ptr<int>> cache(1 << 20);
    auto weigh = [](const std::shared_ptr<int>&) { return std::uint64_t{8}; };
    EXPECT_THROW(cache.get_or_compute(
                     3, []() -> std::shared_ptr<int> { throw std::runtime_error("failed"); }, weigh),
                 std::runtime_error);
    EXPECT_FALSE(cache.lookup(3));
    // Another thread can compute the same key afterwards.
    std::shared_ptr<int> got;
    std::thread other([&] {
        got = cache.get_or_compute(
            3, [] { return std::make_shared<int>(9); }, weigh);
    });
    // A key left blocked by the failed computation would hang this join. The join also makes it
    // sound to read got on this thread.
    other.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 9);
    // The two get_or_compute calls are the two misses; the empty lookup between them is not
    // counted.
    EXPECT_EQ(cache.misses(), 2u);
}

TEST(ShardedCacheTest, ConcurrentComputeOfOneKeyAgreesOnOneValue) {
    ShardedCache<int, std::shared_ptr<int>> cache(1 << 20);
    constexpr int kThreads = 8;
    // Sized up front and never grown: thread t writes only slots t * 50 to t * 50 + 49, so no two
    // threads touch the same element.
    std::vector<std::shared_ptr<int>> results(kThreads * 50);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                results[static_cast<std::size_t>(t * 50 + i)] = cache.get_or_compute(
                    i, [&] { return std::make_shared<int>(i * 100 + t); },
                    [](const auto&) { return std::uint64_t{8}; });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < 50; ++i) {
        auto stored = cache.lookup(i);
        ASSERT_TRUE(stored);
        // Pointer equality again, so a thread that lost the race for a key must have received the
        // winner's object, not an equal copy.
        for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results[static_cast<std::size_t>(t * 50 + i)], *stored);
    }
    // Each of the 400 calls counts once, as a hit or a miss; the 50 lookups above add nothing.
    EXPECT_EQ(cache.hits() + cache.misses(), static_cast<std::uint64_t>(kThreads * 50));
}

TEST(ShardedCacheTest, PatternFillsFromManyThreadsAreShared) {
    constexpr int kThreads = 8;
    std::vector<std::vector<SharedPatternFill>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (std::uint8_t p1 = 0; p1 < 6; ++p1) {
                FacePattern grid{{2, p1, 3, 0, 0, 0}};
                // The second argument runs from 10 for p1 = 0 to 20 for p1 = 5. All threads ask
                // for the same six fills in the same order, so their lists can be compared whole.
                got[static_cast<std::size_t>(t)].push_back(build_face_pattern_fill(grid, 2u * (p1 + 1) + 8));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(got[static_cast<std::size_t>(t)], got[0]);
    // Equal lists could still hold nothing but empty fills, so each one is checked too.
    for (const auto& fill : got[0]) EXPECT_TRUE(fill);
}

}  // namespace
}  // namespace tv::solver
