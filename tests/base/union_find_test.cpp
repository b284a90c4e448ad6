/*
 * Checks two union-find structures against components that a flood fill finds independently from
 * the same random pairs. random_pairs gives both tests their input and the lowest element of each
 * component. One test reuses a single object for three rounds and checks its dense labels; the
 * other unites in parallel and checks the roots.
 */
#include "base/union_find.h"

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

namespace tv::base {
namespace {

// Random pairs over n elements, and their components by a plain flood fill.
struct Pairs {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    std::vector<std::uint32_t> lowest;  // each element's component's lowest element
};

Pairs random_pairs(std::uint32_t n, std::uint32_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::uint32_t> pick(0, n - 1);
    Pairs out;
    std::vector<std::vector<std::uint32_t>> near(n);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t a = pick(random), b = pick(random);
        out.pairs.emplace_back(a, b);
        near[a].push_back(b);
        near[b].push_back(a);
    }
    // The value n lies outside the elements 0 to n - 1, so it marks those not reached yet.
    out.lowest.assign(n, n);
    // Starts rise from 0, so the first to reach a component is its lowest element: with the single
    // pair (2, 5), start 2 marks 5, and start 5 is then skipped.
    for (std::uint32_t start = 0; start < n; ++start) {
        if (out.lowest[start] != n) continue;
        std::vector<std::uint32_t> stack{start};
        out.lowest[start] = start;
        while (!stack.empty()) {
            const std::uint32_t v = stack.back();
            stack.pop_back();
            for (std::uint32_t w : near[v]) {
                if (out.lowest[w] == n) {
                    out.lowest[w] = start;
                    stack.push_back(w);
                }
            }
        }
    }
    return out;
}

TEST(UnionFind, PartitionAndLabelsInOrderOfFirstElementAfterReuse) {
    UnionFind sets;
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        const Pairs input = random_pairs(500, 300, seed);
        // The same object serves every round: reset must forget the last one.
        sets.reset(500);
        std::uint32_t merges = 0;
        for (const auto& [a, b] : input.pairs) merges += sets.unite(a, b) ? 1 : 0;
        std::vector<std::uint32_t> labels;
        const std::uint32_t count = sets.dense_labels(labels);
        // Joining two separate sets leaves one set fewer, so merges and remaining sets add up to
        // 500. A pair already joined must not count as a merge.
        EXPECT_EQ(count + merges, 500u);
        std::vector<std::uint32_t> label_of_lowest(500, 500);
        std::uint32_t next = 0;
        for (std::uint32_t v = 0; v < 500; ++v) {
            const std::uint32_t lowest = input.lowest[v];
            // A component's lowest element comes first in this walk, so its label is set before
            // other members look it up.
            if (lowest == v) label_of_lowest[v] = next++;
            ASSERT_EQ(labels[v], label_of_lowest[lowest]) << v;
        }
        EXPECT_EQ(next, count);
    }
}

TEST(ConcurrentUnionFind, EveryRootIsItsSetsLowestElementWhateverTheOrderOfUnions) {
    const std::uint32_t n = 200000;
    const Pairs input = random_pairs(n, 150000, 7);
    ConcurrentUnionFind sets(n);
    tbb::parallel_for(std::size_t{0}, input.pairs.size(),
                      [&](std::size_t i) { sets.unite(input.pairs[i].first, input.pairs[i].second); });
    for (std::uint32_t v = 0; v < n; ++v) {
        ASSERT_EQ(sets.find(v), input.lowest[v]) << v;
        ASSERT_EQ(sets.is_root(v), input.lowest[v] == v) << v;
    }
}

}  // namespace
}  // namespace tv::base
