// The fill graph model's features of one region: node rows, maps and global
// values on small loops, their invariance under the 2D frame, and the cases
// that give no features.

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "inference/fill_graph_model.h"

namespace tv::inference {
namespace {

// A closed loop of straight sides between 3D corners, side k carrying
// `interior[k]` interior samples; each edge path is the straight side with
// a few points, or empty.
struct SideLoop {
    // Each side adds its start corner and its interior samples; its end corner is the first sample
    // of the next side. The total is the number of corners plus the sum of the interior counts.
    std::vector<base::Vec3> samples;
    std::vector<std::uint32_t> half_edges;
    std::vector<EdgeSubdivisionEntry> subdivisions;
    // One path per side. features() hands them to the search view before each call, so edits made
    // in between take effect.
    std::vector<std::vector<base::Vec3>> paths;
    FillSearchView search;

    SideLoop(const std::vector<base::Vec3>& corners, const std::vector<std::uint8_t>& interior,
             bool empty_paths = false) {
        const std::size_t n = corners.size();
        for (std::size_t k = 0; k < n; ++k) {
            // The modulo joins the last corner to the first and closes the loop.
            const base::Vec3 a = corners[k], b = corners[(k + 1) % n];
            const auto lerp = [&](float t) {
                return base::Vec3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
            };
            // Three interior samples make four segments, with samples at t = 0, 0.25, 0.5 and
            // 0.75. Stopping before t = 1 keeps the shared corner from appearing twice, which
            // would be refused as coincident samples.
            const int segments = interior[k] + 1;
            for (int j = 0; j < segments; ++j)
                samples.push_back(lerp(static_cast<float>(j) / static_cast<float>(segments)));
            // Side k uses the even half-edge 2k. The odd ones are counted in half_edge_count but
            // not used by the loop, so with four sides the valid range is 0 to 7.
            half_edges.push_back(static_cast<std::uint32_t>(2 * k));
            subdivisions.push_back({1, interior[k], 0});
            // The inner points lie on the chord, at places that differ from the samples, so a path
            // adds points without adding any bend.
            paths.push_back(empty_paths ? std::vector<base::Vec3>{}
                                        : std::vector<base::Vec3>{a, lerp(0.3f), lerp(0.7f), b});
        }
        search.width = 101;
        search.height = 101;
        search.half_edge_count = static_cast<std::uint32_t>(2 * n);
        search.edge_count = static_cast<std::uint32_t>(n);
        // The corners used in these tests lie at z = -5, in a plane facing a camera at the origin.
        search.camera.position = {0, 0, 0};
        search.camera.projection = 0.8f;
    }

    std::optional<FillCandidateFeatures> features(bool from_view = false) {
        search.edge_paths = paths;
        // The three settings return as the globals 24 to 26: the flag, the count 64 on a log scale
        // and the value 0.25.
        return compute_fill_model_features(search, half_edges, subdivisions, samples, from_view, {64, 0.25f, true});
    }
};

const std::vector<base::Vec3> kSquare{{-1, -1, -5}, {1, -1, -5}, {1, 1, -5}, {-1, 1, -5}};
// Six corners with the single reflex one at (1, 1). No rotation or reflection that keeps the loop
// order maps the sides onto themselves, so a shifted row would show.
const std::vector<base::Vec3> kLShape{{0, 0, -5}, {2, 0, -5}, {2, 1, -5}, {1, 1, -5}, {1, 2, -5}, {0, 2, -5}};

float map_at(const FillCandidateFeatures& f, std::size_t k, std::size_t i, std::size_t j) {
    // The maps lie one after the other, each stored row by row with `nodes` values per row.
    return f.maps[(k * f.nodes + i) * f.nodes + j];
}

TEST(FillModelFeaturesTest, SquareOfFourSides) {
    SideLoop loop(kSquare, {0, 0, 0, 0});
    const auto f = loop.features();
    ASSERT_TRUE(f);
    ASSERT_EQ(f->nodes, 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(map_at(*f, 0, i, (i + 1) % 4), 0.5f);
        // Adding 3 modulo 4 is the step back to the previous side without a negative index. The
        // two neighbours share the row's weight, 0.5 each.
        EXPECT_EQ(map_at(*f, 0, i, (i + 3) % 4), 0.5f);
        EXPECT_EQ(map_at(*f, 0, i, i), 0.0f);
        // In map 1 the opposite side weighs more than an adjacent one; the test fixes this order
        // and not the values.
        EXPECT_GT(map_at(*f, 1, i, (i + 2) % 4), map_at(*f, 1, i, (i + 1) % 4));
        // Adjacent sides are perpendicular: no weight in the parallel map.
        EXPECT_NEAR(map_at(*f, 2, i, (i + 2) % 4), 1.0f, 1e-6);
    }
    EXPECT_NEAR(f->global_features[4], std::numbers::pi / 4, 1e-6);
    EXPECT_EQ(f->global_features[10], 0.0f);
    EXPECT_NEAR(f->global_features[5], 1.0, 1e-6);  // equal principal radii
    // Settings: flag, log2(64) / 16, the real value.
    EXPECT_EQ(f->global_features[24], 1.0f);
    EXPECT_EQ(f->global_features[25], 6.0f / 16);
    EXPECT_EQ(f->global_features[26], 0.25f);
    // Side 0: one segment of length 1/4, a straight chord, right-angle ends
    // turning a quarter turn each.
    const float* row = f->node_features.data();
    // Pairs of index and value for the part of the row that this square settles by hand. Indices
    // missing from the list are not checked.
    const std::vector<std::pair<int, double>> expected{{0, 1.0 / 16},  {1, std::log(2.0) / 3},
                                                       {2, 0.25},      {3, 0.25},
                                                       {4, 0.25},      {5, 1.0},
                                                       {7, 1.0},       {8, 0.0},
                                                       {11, 0.0},      {17, 0.0},
                                                       {27, 0.0},      {29, 0.5},
                                                       {31, 2.0 / 32}, {32, 0.0},
                                                       {35, 0.25}};
    for (const auto& [index, value] : expected) EXPECT_NEAR(row[index], value, 1e-6) << "node feature " << index;
}

TEST(FillModelFeaturesTest, UnchangedByViewProjectionAndMirroring) {
    // The sides carry different numbers of samples, so a wrong order or direction of the sides
    // changes the rows.
    SideLoop plane(kLShape, {1, 0, 2, 0, 1, 3});
    const auto reference = plane.features();
    ASSERT_TRUE(reference);
    // Through the camera (pixel rows grow downwards, a mirrored frame) the
    // L faces the view head-on, so only the frame changes.
    const auto viewed = plane.features(true);
    // Mirrored in 3D, same loop order.
    std::vector<base::Vec3> mirrored = kLShape;
    // Negating x while keeping the order turns a counterclockwise loop into a clockwise one.
    // Features that relied on the sign of the area or of a turn would change here.
    for (base::Vec3& p : mirrored) p.x = -p.x;
    SideLoop mirror(mirrored, {1, 0, 2, 0, 1, 3});
    const auto flipped = mirror.features();
    for (const auto* other : {&viewed, &flipped}) {
        ASSERT_TRUE(*other);
        for (std::size_t i = 0; i < reference->node_features.size(); ++i) {
            // The tolerance is wider than the 1e-6 used for the square, since the viewed loop goes
            // through a projection in floats.
            EXPECT_NEAR((*other)->node_features[i], reference->node_features[i], 2e-4) << "node value " << i;
        }
        for (std::size_t i = 0; i < reference->maps.size(); ++i)
            EXPECT_NEAR((*other)->maps[i], reference->maps[i], 2e-4);
        for (std::size_t i = 0; i < kBoundaryGlobalCount; ++i) {
            EXPECT_NEAR((*other)->global_features[i], reference->global_features[i], 2e-4) << "global " << i;
        }
    }
    // The L has one reflex corner among its 13 samples.
    EXPECT_NEAR(reference->global_features[10], 1.0 / 13, 1e-6);
}

TEST(FillModelFeaturesTest, LoopOfOneSide) {
    // One half-edge whose four segments close onto its own start.
    SideLoop loop(kSquare, {0, 0, 0, 0});
    loop.half_edges = {0};
    // Three interior samples plus the start match the four samples the constructor made from the
    // square; another count would be refused.
    loop.subdivisions = {{1, 3, 0}};
    const auto f = loop.features();
    ASSERT_TRUE(f);
    ASSERT_EQ(f->nodes, 1u);
    // Four maps of one value each. The side is its own neighbour, so the first map has 1 on the
    // diagonal, where the square has 0.
    EXPECT_EQ(f->maps, (std::vector<float>{1, 0, 0, 0}));
}

TEST(FillModelFeaturesTest, EmptyEdgePathIsTheStraightChord) {
    SideLoop loop(kLShape, {2, 0, 1, 0, 1, 1}, true);
    const auto f = loop.features();
    ASSERT_TRUE(f);
    for (std::size_t k = 0; k < f->nodes; ++k) {
        // These values are 0 for a path that follows the chord, so a missing path must be read as
        // the chord itself and not as a path of no length.
        for (const std::size_t i : {14u, 15u, 16u, 17u, 18u, 19u, 20u, 21u, 22u, 23u}) {
            EXPECT_NEAR(f->node_features[k * kSideFeatureCount + i], 0.0, 1e-6) << "side " << k << " value " << i;
        }
    }
}

struct UnscoreableLoop {
    const char* what;
    // Changes a loop that gives features into one that must not.
    std::function<void(SideLoop&)> edit;
    // Set for the two cases whose fault matters only when the samples are projected through the
    // camera.
    bool from_view = false;
};

class UnscoreableLoopTest : public testing::TestWithParam<UnscoreableLoop> {};

TEST_P(UnscoreableLoopTest, GivesNoFeatures) {
    SideLoop loop(kSquare, {1, 1, 1, 1});
    // Shows that the untouched loop has features in the same mode, so the empty result below is
    // due to the edit.
    ASSERT_TRUE(loop.features(GetParam().from_view));
    GetParam().edit(loop);
    EXPECT_FALSE(loop.features(GetParam().from_view)) << GetParam().what;
}

// The edits act on eight samples, two per side: sample 1 is the middle of side 0 and sample 2 the
// next corner. Half-edge 8 is the first one past the eight that exist.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnscoreableLoopTest,
    testing::Values(UnscoreableLoop{"NaN sample", [](SideLoop& l) { l.samples[3].y = std::nanf(""); }},
                    UnscoreableLoop{"coincident samples", [](SideLoop& l) { l.samples[2] = l.samples[1]; }},
                    UnscoreableLoop{"one sample short", [](SideLoop& l) { l.samples.pop_back(); }},
                    UnscoreableLoop{"half-edge out of range", [](SideLoop& l) { l.half_edges[1] = 8; }},
                    UnscoreableLoop{"no subdivision entry", [](SideLoop& l) { l.subdivisions.pop_back(); }},
                    UnscoreableLoop{"samples on a line",
                                    [](SideLoop& l) {
                                        // The samples then share y = 0 and z = -5, so the loop has
                                        // no area and no plane of its own.
                                        for (base::Vec3& p : l.samples) p.y = 0;
                                    }},
                    UnscoreableLoop{"viewport of width 0", [](SideLoop& l) { l.search.width = 0; }, true},
                    UnscoreableLoop{"sample on the camera plane", [](SideLoop& l) { l.samples[1].z = 0; }, true}));

TEST(FillModelFeaturesTest, BatchPadsEachRecord) {
    SideLoop square(kSquare, {0, 0, 0, 0});
    SideLoop l_shape(kLShape, {0, 0, 0, 0, 0, 0});
    // The records have four and six sides, so the square is the one that needs padding.
    const std::vector<FillCandidateFeatures> records{*square.features(), *l_shape.features()};
    const FillModelBatch batch = stack_fill_model_batch(records);
    EXPECT_EQ(batch.batch, 2u);
    EXPECT_EQ(batch.nodes, 6u);
    EXPECT_EQ(batch.mask, (std::vector<float>{1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1}));
    // Rows and columns now have a stride of 6 for both records, so the square's values move from
    // their places in its own 4 x 4 maps.
    EXPECT_EQ(batch.maps[(0 * 6 + 0) * 6 + 1], 0.5f);  // square, map 0, side 0 to side 1
    // Side 3 is the previous neighbour of side 0 around the square.
    EXPECT_EQ(batch.maps[(0 * 6 + 0) * 6 + 3], 0.5f);
    // Column 5 is past the square's four sides; weight there would let padding reach a real node.
    EXPECT_EQ(batch.maps[(0 * 6 + 0) * 6 + 5], 0.0f);
    EXPECT_EQ(batch.node_features[4 * kSideFeatureCount], 0.0f);  // padding row
    const auto& model = embedded_fill_model();
    ASSERT_TRUE(model);
    // The batch gives one score per record, whatever the number of rows.
    EXPECT_EQ(model->forward(batch)->size(), 2u);
}

}  // namespace
}  // namespace tv::inference
