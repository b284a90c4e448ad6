// The walk layouts made on the pool against the same layouts made on one
// thread, byte for byte, on trees large enough to be split into subtrees;
// the wide form's choice of lanes against every possible choice on small
// trees.

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/bvh_soup.h"
#include "editmesh/internal/bvh_walk_layouts.h"
#include "editmesh/mesh_bvh.h"
#include "editmesh/wide_lanes.h"

namespace tv::editmesh {
namespace {

using bvh_testing::Soup;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// `count` small triangles around random points of the cube [0, size]³.
void add_scatter(Soup& s, std::uint32_t count, float size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> at(0.0f, size);
    std::uniform_real_distribution<float> jitter(-0.01f, 0.01f);
    for (std::uint32_t i = 0; i < count; ++i) {
        const base::Vec3 c{at(rng), at(rng), at(rng)};
        const auto first = static_cast<std::uint32_t>(s.positions->size());
        for (int k = 0; k < 3; ++k) s.positions->push_back({c.x + jitter(rng), c.y + jitter(rng), c.z + jitter(rng)});
        s.indices->insert(s.indices->end(), {first, first + 1, first + 2});
    }
}

// A flat grid of n x n quads on z = 0, two triangles each.
Soup flat_grid(std::uint32_t n) {
    Soup s;
    for (std::uint32_t y = 0; y <= n; ++y)
        for (std::uint32_t x = 0; x <= n; ++x) s.positions->push_back({float(x), float(y), 0.0f});
    for (std::uint32_t y = 0; y < n; ++y)
        for (std::uint32_t x = 0; x < n; ++x) {
            const std::uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 2, d = a + n + 1;
            s.indices->insert(s.indices->end(), {a, b, c, a, c, d});
        }
    return s;
}

template <class T>
bool same_bytes(const T* a, const T* b, std::size_t count) {
    return std::memcmp(a, b, count * sizeof(T)) == 0;
}

TEST(MeshBvhLayouts, PooledLayoutsMatchTheSerialOnes) {
    struct Case {
        const char* name;
        Soup soup;
        bool coarse;
    };
    Soup lopsided;
    // A dense cluster beside a few far triangles: leaves near the root on
    // one side, deep subtrees on the other.
    add_scatter(lopsided, 150000, 1.0f, 3);
    add_scatter(lopsided, 300, 1000.0f, 4);
    Case cases[] = {{"random sah", {}, false},
                    {"random coarse", {}, true},
                    {"flat grid", flat_grid(300), false},
                    {"lopsided", lopsided, false}};
    add_scatter(cases[0].soup, 420000, 100.0f, 1);
    cases[1].soup = cases[0].soup;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshBvhInput input;
        input.positions = c.soup.positions;
        input.indices = c.soup.indices;
        input.coarse_leaves = c.coarse;
        const MeshBvh bvh = MeshBvh::build(std::move(input), base::Execution::Serial);
        const std::span<const BvhNode> nodes = bvh.nodes();
        // Large enough for the pooled path.
        ASSERT_GE(nodes.size(), std::size_t{1} << 15);

        std::size_t serial_count = 0;
        std::size_t pooled_count = 0;
        const auto serial = internal::depth_first_copy(nodes, serial_count, false);
        const auto pooled = internal::depth_first_copy(nodes, pooled_count, true);
        ASSERT_EQ(serial_count, pooled_count);
        EXPECT_TRUE(same_bytes(serial.get(), pooled.get(), serial_count));

        const std::size_t bound = internal::wide_node_bound(nodes);
        std::vector<internal::WideNode> serial_wide(bound);
        std::vector<internal::WideNode> pooled_wide(bound);
        const std::size_t serial_wide_count = internal::collapse_to_wide(nodes, serial_wide, false);
        const std::size_t pooled_wide_count = internal::collapse_to_wide(nodes, pooled_wide, true);
        ASSERT_EQ(serial_wide_count, pooled_wide_count);
        EXPECT_TRUE(same_bytes(serial_wide.data(), pooled_wide.data(), serial_wide_count));
    }
}


// A random binary tree over `leaves` random boxes (each leaf one entry),
// children in pairs numbered breadth first and every inner box the union of
// its children's.
std::vector<BvhNode> random_tree(std::uint32_t leaves, std::mt19937& rng) {
    std::uniform_real_distribution<float> at(0.0f, 10.0f);
    std::uniform_real_distribution<float> size(0.05f, 3.0f);
    struct Pending {
        std::uint32_t node;
        std::uint32_t first;
        std::uint32_t count;
    };
    std::vector<BvhNode> nodes(2 * leaves - 1);
    std::vector<Pending> queue{{0, 0, leaves}};
    std::uint32_t next = 1;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const Pending p = queue[i];
        if (p.count == 1) {
            const base::Vec3 low{at(rng), at(rng), at(rng)};
            nodes[p.node] = {low, low + base::Vec3{size(rng), size(rng), size(rng)}, p.first, 1};
            continue;
        }
        const std::uint32_t left = std::uniform_int_distribution<std::uint32_t>(1, p.count - 1)(rng);
        nodes[p.node].first = next;
        queue.push_back({next, p.first, left});
        queue.push_back({next + 1, p.first + left, p.count - left});
        next += 2;
    }
    for (std::size_t i = queue.size(); i-- > 0;) {
        BvhNode& node = nodes[queue[i].node];
        if (node.count != 0) continue;
        const BvhNode& a = nodes[node.first];
        const BvhNode& b = nodes[node.first + 1];
        node.bounds_min = {std::min(a.bounds_min.x, b.bounds_min.x), std::min(a.bounds_min.y, b.bounds_min.y),
                           std::min(a.bounds_min.z, b.bounds_min.z)};
        node.bounds_max = {std::max(a.bounds_max.x, b.bounds_max.x), std::max(a.bounds_max.y, b.bounds_max.y),
                           std::max(a.bounds_max.z, b.bounds_max.z)};
    }
    return nodes;
}

double half_area(const BvhNode& n) {
    const base::Vec3 d = n.bounds_max - n.bounds_min;
    return double{d.x} * d.y + double{d.x} * d.z + double{d.y} * d.z;
}

// Every way to hold the subtree of `n` in at most `budget` lanes: n itself,
// or (an inner n, two lanes or more) a way for each child.
std::vector<std::vector<std::uint32_t>> lane_choices(const std::vector<BvhNode>& nodes, std::uint32_t n,
                                                     std::size_t budget) {
    std::vector<std::vector<std::uint32_t>> out{{n}};
    if (nodes[n].count != 0 || budget < 2) return out;
    for (const auto& left : lane_choices(nodes, nodes[n].first, budget - 1))
        for (const auto& right : lane_choices(nodes, nodes[n].first + 1, budget - left.size())) {
            out.push_back(left);
            out.back().insert(out.back().end(), right.begin(), right.end());
        }
    return out;
}

// The least summed half area of the wide nodes of any wide form whose node
// stands for inner node n, found by trying every choice of lanes.
double least_wide_area(const std::vector<BvhNode>& nodes, std::uint32_t n) {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& left : lane_choices(nodes, nodes[n].first, internal::kWideLanes - 1))
        for (const auto& right : lane_choices(nodes, nodes[n].first + 1, internal::kWideLanes - left.size())) {
            double sum = 0.0;
            for (const auto* side : {&left, &right})
                for (const std::uint32_t lane : *side)
                    if (nodes[lane].count == 0) sum += least_wide_area(nodes, lane);
            best = std::min(best, sum);
        }
    return half_area(nodes[n]) + best;
}

// The same sum when each node opens its largest inner lane until it is full.
double largest_first_area(const std::vector<BvhNode>& nodes, std::uint32_t n) {
    std::uint32_t lanes[internal::kWideLanes];
    const std::size_t used = open_wide_lanes(
        nodes[n].first, lanes, [&](std::uint32_t i) { return nodes[i].count == 0; },
        [&](std::uint32_t i) { return nodes[i].first; },
        [&](std::uint32_t i) { return static_cast<float>(half_area(nodes[i])); });
    double sum = half_area(nodes[n]);
    for (std::size_t i = 0; i < used; ++i)
        if (nodes[lanes[i]].count == 0) sum += largest_first_area(nodes, lanes[i]);
    return sum;
}

// The wide form's summed half area, each node's box the union of its lanes',
// after checking that it holds every leaf of the tree exactly once with its
// own box.
double wide_area(const std::vector<BvhNode>& nodes, std::span<const internal::WideNode> wide) {
    std::vector<int> seen(nodes.size(), 0);
    double sum = 0.0;
    for (const internal::WideNode& node : wide) {
        BvhNode box{{kInfinity, kInfinity, kInfinity}, {-kInfinity, -kInfinity, -kInfinity}};
        std::size_t used = 0;
        for (std::size_t lane = 0; lane < internal::kWideLanes; ++lane) {
            if (node.first[lane] == internal::kWideUnused) continue;
            ++used;
            const float* b = &node.bounds[0][lane];
            box.bounds_min = {std::min(box.bounds_min.x, b[0]), std::min(box.bounds_min.y, b[8]),
                              std::min(box.bounds_min.z, b[16])};
            box.bounds_max = {std::max(box.bounds_max.x, b[24]), std::max(box.bounds_max.y, b[32]),
                              std::max(box.bounds_max.z, b[40])};
            if (node.count[lane] == 0) continue;
            const auto leaf = std::find_if(nodes.begin(), nodes.end(), [&](const BvhNode& n) {
                return n.count != 0 && n.first == node.first[lane];
            });
            EXPECT_NE(leaf, nodes.end());
            if (leaf == nodes.end()) continue;
            ++seen[leaf - nodes.begin()];
            EXPECT_EQ(leaf->bounds_min, (base::Vec3{b[0], b[8], b[16]}));
            EXPECT_EQ(leaf->bounds_max, (base::Vec3{b[24], b[32], b[40]}));
        }
        EXPECT_GE(used, std::size_t{2});
        sum += half_area(box);
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].count != 0) {
            EXPECT_EQ(seen[i], 1) << "leaf " << i;
        }
    }
    return sum;
}

TEST(MeshBvhLayouts, WideFormHasTheLeastSummedNodeArea) {
    std::mt19937 rng(11);
    int better_than_largest_first = 0;
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        const std::uint32_t leaves = 9 + static_cast<std::uint32_t>(trial % 12);
        const std::vector<BvhNode> nodes = random_tree(leaves, rng);
        std::vector<internal::WideNode> wide(internal::wide_node_bound(nodes));
        wide.resize(internal::collapse_to_wide(nodes, wide));
        const double least = least_wide_area(nodes, 0);
        EXPECT_NEAR(wide_area(nodes, wide), least, 1e-4 * least);
        if (largest_first_area(nodes, 0) > least * (1.0 + 1e-4)) ++better_than_largest_first;
    }
    // The trees are ones where the choice matters.
    EXPECT_GT(better_than_largest_first, 10);
}

}  // namespace
}  // namespace tv::editmesh
