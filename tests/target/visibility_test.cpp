/*
 * Checks that refresh_visibility moves the hidden triangles of each cluster behind the visible
 * ones and brings the counts, the hidden bits and the per-triangle data into line. strip() writes
 * each triangle's number into its data, hide() sets hidden bits and nothing else, and after the
 * refresh order() reads the numbers back and checks that the data moved along. Between hide() and
 * the refresh the bits and the stored counts disagree.
 */
#include "target/visibility.h"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "target/target_bvh.h"
#include "target/validate.h"

namespace tv::target {
namespace {

// n triangles (triangle t uses vertices t, t+1, t+2) in one cluster, uv.x
// and component and region naming the triangle.
TargetGeometry strip(std::uint32_t n, bool with_regions) {
    TargetGeometry g;
    std::vector<Vec3> positions;
    // Triangle n - 1 ends at vertex n + 1, so n triangles need n + 2 vertices. y alternates
    // between 0 and 1 to give the triangles an area.
    for (std::uint32_t v = 0; v < n + 2; ++v) positions.push_back({float(v), float(v % 2), 0});
    std::vector<std::uint32_t> indices;
    std::vector<Vec2> uvs;
    std::vector<std::uint8_t> components;
    Regions regions;
    for (std::uint32_t t = 0; t < n; ++t) {
        indices.insert(indices.end(), {t, t + 1, t + 2});
        for (int c = 0; c < 3; ++c) uvs.push_back({float(t), float(c)});
        // The tag must fit in a byte, which holds for up to 156 triangles.
        components.push_back(std::uint8_t(100 + t));
        regions.push_back({std::uint16_t(200 + t)});
    }
    g.positions = SharedArray<Vec3>(positions);
    g.indices = SharedArray<std::uint32_t>(indices);
    g.uvs = SharedArray<Vec2>(uvs);
    g.triangle_component = SharedArray<std::uint8_t>(components);
    g.triangle_hidden = BitVec(n);
    g.clusters = SharedArray<TargetCluster>({{n, n, 0, {0, 0, 0}, {float(n + 1), 1, 0}}});
    if (with_regions) g.replace_regions_block(regions);
    // Built last, from the finished arrays, so that the tests can see the refresh drop it.
    g.bvh = build_target_bvh(g);
    return g;
}

void hide(TargetGeometry& g, std::initializer_list<std::uint32_t> triangles) {
    for (const std::uint32_t t : triangles) g.triangle_hidden.set(t, true);
}

// The triangle (by its original number) at each position.
std::vector<std::uint32_t> order(const TargetGeometry& g) {
    std::vector<std::uint32_t> out;
    for (std::uint64_t p = 0; p < g.triangle_count(); ++p) {
        // The first corner of triangle t is vertex t, so this index is the triangle's number
        // wherever it has moved.
        const std::uint32_t t = g.indices[3 * p];
        out.push_back(t);
        EXPECT_EQ((*g.uvs)[3 * p].x, float(t));
        EXPECT_EQ(g.triangle_component[p], 100 + t);
        if (g.has_regions()) {
            EXPECT_EQ((*g.read_regions())[p].id, 200 + t);
        }
    }
    return out;
}

TEST(RefreshVisibility, MovesVisibleTrianglesFirstWithTheirData) {
    TargetGeometry g = strip(6, true);
    const TargetGeometry before = g;
    hide(g, {1, 3});
    refresh_visibility(g);
    // This is the order that swapping from both ends gives: hidden 1 changes places with 5, then
    // hidden 3 with 4. Visible triangles therefore need not keep their order among themselves.
    EXPECT_EQ(order(g), (std::vector<std::uint32_t>{0, 5, 2, 4, 3, 1}));
    EXPECT_EQ(g.clusters[0].visible_count, 4u);
    EXPECT_EQ(g.triangle_hidden_count, 2u);
    // The bits move with their triangles, so the two hidden ones are now at positions 4 and 5.
    for (std::uint64_t p = 0; p < 6; ++p) EXPECT_EQ(g.triangle_hidden.get(p), p >= 4);
    EXPECT_TRUE(g.regions_dirty.load());
    EXPECT_EQ(g.bvh, nullptr);
    EXPECT_TRUE(validate_geometry(g));
    // A copy made before keeps its order, but shares the regions block.
    EXPECT_EQ(before.indices[3], 1u);
    EXPECT_EQ(before.triangle_component[1], 101);
    EXPECT_EQ((*before.uvs)[3].x, 1.0f);
    EXPECT_EQ(before.clusters[0].visible_count, 6u);

    // A second refresh moves nothing.
    refresh_visibility(g);
    EXPECT_EQ(order(g), (std::vector<std::uint32_t>{0, 5, 2, 4, 3, 1}));
}

TEST(RefreshVisibility, UniformClustersKeepTheirOrder) {
    struct Row {
        const char* name;
        bool hide_all;
        bool with_regions;
    };
    for (const Row& row : {Row{"all visible, regions", false, true}, Row{"all hidden, no regions", true, false}}) {
        SCOPED_TRACE(row.name);
        TargetGeometry g = strip(5, row.with_regions);
        if (row.hide_all) hide(g, {0, 1, 2, 3, 4});
        refresh_visibility(g);
        EXPECT_EQ(order(g), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
        EXPECT_EQ(g.clusters[0].visible_count, row.hide_all ? 0u : 5u);
        EXPECT_EQ(g.triangle_hidden_count, row.hide_all ? 5u : 0u);
        // Regions are re-sent whenever the piece has them, even unmoved.
        EXPECT_EQ(g.regions_dirty.load(), row.with_regions);
        // The tree is dropped even when no triangle has moved.
        EXPECT_EQ(g.bvh, nullptr);
    }
}

TEST(RefreshVisibility, CountsClustersSeparately) {
    TargetGeometry g = strip(6, false);
    g.clusters = SharedArray<TargetCluster>({{3, 3, 0, {0, 0, 0}, {5, 1, 0}}, {3, 3, 3, {3, 0, 0}, {8, 1, 0}}});
    hide(g, {0, 5});
    refresh_visibility(g);
    // Triangles stay within their cluster: 0 goes to the end of the first one, at position 2, and
    // 5 is already last in the second.
    EXPECT_EQ(order(g), (std::vector<std::uint32_t>{2, 1, 0, 3, 4, 5}));
    EXPECT_EQ(g.clusters[0].visible_count, 2u);
    EXPECT_EQ(g.clusters[1].visible_count, 2u);
}

TEST(RefreshVisibility, PoisonedRegionsLockIsRecoveredNotFatal) {
    TargetGeometry g = strip(4, true);
    try {
        // The guard lives inside the try block, so the exception destroys it while the write is
        // unfinished, and that poisons the lock.
        auto guard = g.write_regions();
        (*guard)[0] = RegionID{999};  // half-written when the writer fails
        throw std::runtime_error("writer failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(g.regions_lock().is_poisoned());
    hide(g, {0});
    refresh_visibility(g);
    EXPECT_FALSE(g.regions_lock().is_poisoned());
    EXPECT_FALSE(g.has_regions());  // the half-written regions were dropped
    EXPECT_EQ(g.clusters[0].visible_count, 3u);
    // An empty regions list is valid, so the piece passes without its regions.
    EXPECT_TRUE(validate_geometry(g));
}

}  // namespace
}  // namespace tv::target
