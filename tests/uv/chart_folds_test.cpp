#include "uv/chart_folds.h"

#include <vector>

#include <gtest/gtest.h>

namespace tv::uv {
namespace {

using editmesh::PackIsland;
using editmesh::Vec2;

// A chart of triangles over `uvs`, three vertex indices each.
PackIsland chart(std::vector<Vec2> uvs, const std::vector<std::uint32_t>& corners) {
    PackIsland island;
    island.vertex_uvs = std::move(uvs);
    island.vertex_positions.assign(island.vertex_uvs.size(), {});
    island.vertex_on_cut.assign(island.vertex_uvs.size(), 0);
    island.corner_uv_vertices = corners;
    island.face_sizes.assign(corners.size() / 3, 3);
    island.corner_halfedges.resize(corners.size());
    island.corner_edge_cut.assign(corners.size(), 0);
    return island;
}

// Two triangles across the diagonal of the unit square, the second with
// its far corner at `d`.
PackIsland square_with_corner_at(Vec2 d) { return chart({{0, 0}, {1, 0}, {0, 1}, d}, {0, 1, 2, 1, 3, 2}); }

TEST(ChartFolds, MirroredAndSelfCoveringAreaIsMeasured) {
    struct Row {
        const char* name;
        PackIsland island;
        double area, folded_share, overlap_share;
    };
    const Row rows[] = {
        {"flat square", square_with_corner_at({1, 1}), 1.0, 0.0, 0.0},
        // The second triangle folded back over the first: a quarter of the
        // area mirrored, a third of the chart; it covers half the first.
        {"a corner folded over the diagonal", square_with_corner_at({0.25f, 0.25f}), 0.75, 1.0 / 3.0, 0.5},
        // The whole chart mirrored is not folded: most of it agrees.
        {"mirrored as a whole", chart({{0, 0}, {0, 1}, {1, 0}, {1, 1}}, {0, 1, 2, 2, 1, 3}), 1.0, 0.0, 0.0},
        // Two faces of the same turn lying partly on each other: 0.18 of
        // the 0.82 they cover together is covered twice.
        {"overlapping without a fold",
         chart({{0, 0}, {1, 0}, {0, 1}, {0.2f, 0.2f}, {1.2f, 0.2f}, {0.2f, 1.2f}}, {0, 1, 2, 3, 4, 5}), 1.0, 0.0,
         0.18 / 0.82},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ChartFolds folds = check_chart_folds(row.island);
        EXPECT_NEAR(folds.area, row.area, 1e-6);
        EXPECT_NEAR(folds.folded_share(), row.folded_share, 1e-6);
        EXPECT_NEAR(folds.overlap_share, row.overlap_share, 0.01);
    }
}

TEST(ChartFolds, PolygonFacesAreReadAsFansAndEmptyChartsAreFlat) {
    // A quad and a triangle folded back across their shared edge.
    PackIsland island = chart({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5f, 0.5f}}, {0, 1, 2, 3, 3, 2, 4});
    island.face_sizes = {4, 3};
    const ChartFolds folds = check_chart_folds(island);
    EXPECT_NEAR(folds.area, 1.25, 1e-6);
    EXPECT_NEAR(folds.folded_share(), 0.25 / 1.25, 1e-6);

    const ChartFolds none = check_chart_folds(PackIsland{});
    EXPECT_EQ(none.area, 0.0);
    EXPECT_EQ(none.folded_share(), 0.0);
    EXPECT_EQ(none.overlap_share, 0.0);
}

}  // namespace
}  // namespace tv::uv
