// The walk layouts made on the pool against the same layouts made on one
// thread, byte for byte, on trees large enough to be split into subtrees.

#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/bvh_soup.h"
#include "editmesh/internal/bvh_walk_layouts.h"
#include "editmesh/mesh_bvh.h"

namespace tv::editmesh {
namespace {

using bvh_testing::Soup;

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

}  // namespace
}  // namespace tv::editmesh
