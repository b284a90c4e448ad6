#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "editmesh/slide.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::cylinder;
using test_support::halfedge;

constexpr Vec3 kDown{0.0f, 0.0f, -1.0f};  // looking at the xy plane from +z
constexpr std::uint32_t kAbsent = kNone;

// --- Rails ------------------------------------------------------------------------------------

//   8 -- 9 --10 --11
//   4 -- 5 -- 6 -- 7
//   0 -- 1 -- 2 -- 3
TEST(EdgeLoopRails, OneRecordPerLoopVertexWithBothSides) {
    struct Row {
        std::string name;
        Mesh (*build)();
        VertexId from, to;
        std::vector<VertexId> loop, side_a, side_b;  // kAbsent: the side is absent
    };
    const std::vector<Row> rows = {
        {"open loop across a grid",
         [] { return test_support::grid(3, 2); },
         5,
         6,
         {4, 5, 6, 7},
         {8, 9, 10, 11},
         {0, 1, 2, 3}},
        {"picked the other way round",
         [] { return test_support::grid(3, 2); },
         6,
         5,
         {7, 6, 5, 4},
         {3, 2, 1, 0},
         {11, 10, 9, 8}},
        {"loop along the boundary",
         [] { return test_support::grid(3, 2); },
         1,
         2,
         {0, 1, 2, 3},
         {4, 5, 6, 7},
         {kAbsent, kAbsent, kAbsent, kAbsent}},
        {"closed loop around a tube",
         [] { return cylinder(8, 2); },
         8,
         9,
         {8, 9, 10, 11, 12, 13, 14, 15},
         {16, 17, 18, 19, 20, 21, 22, 23},
         {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Mesh mesh = row.build();
        const auto rails = mesh.edge_loop_rails(halfedge(mesh, row.from, row.to));
        ASSERT_TRUE(rails.has_value());
        ASSERT_EQ(rails->size(), row.loop.size());
        for (std::size_t i = 0; i < rails->size(); ++i) {
            SCOPED_TRACE(i);
            const EdgeSlideRail& rail = (*rails)[i];
            const VertexId l = row.loop[i];
            EXPECT_EQ(rail.loop_vertex, l);
            const auto check_side = [&](std::uint32_t present, std::uint32_t vertex, Vec3 direction,
                                        VertexId expected) {
                if (expected == kAbsent) {
                    EXPECT_EQ(present, 0u);
                    EXPECT_EQ(vertex, 0u);
                    // Off the boundary, in the face plane: -y for the grid.
                    EXPECT_EQ(direction, (Vec3{0.0f, -1.0f, 0.0f}));
                    return;
                }
                EXPECT_EQ(present, 1u);
                EXPECT_EQ(vertex, expected);
                const Vec3 towards = mesh.vdata.positions[expected] - mesh.vdata.positions[l];
                const float length = std::sqrt(dot(towards, towards));
                EXPECT_NEAR(direction.x, towards.x / length, 1e-6f);
                EXPECT_NEAR(direction.y, towards.y / length, 1e-6f);
                EXPECT_NEAR(direction.z, towards.z / length, 1e-6f);
            };
            check_side(rail.side_a_present, rail.side_a_vertex, rail.side_a_direction, row.side_a[i]);
            check_side(rail.side_b_present, rail.side_b_vertex, rail.side_b_direction, row.side_b[i]);
        }
        // The editor entry point answers the same in 3D.
        const auto slide_rails = mesh.edge_loop_slide_rails(false, halfedge(mesh, row.from, row.to));
        ASSERT_TRUE(slide_rails.has_value());
        EXPECT_EQ(*slide_rails, *rails);
    }
}

TEST(EdgeLoopRails, Refusals) {
    Mesh mesh = test_support::grid(3, 2);
    EXPECT_EQ(mesh.edge_loop_rails(mesh.halfedge_count()).error(), TopologyError::InvalidHandle);
    EXPECT_FALSE(mesh.edge_loop_slide_rails(false, mesh.halfedge_count()).has_value());
    EXPECT_EQ(mesh.halfedge_rails(kNone).error(), TopologyError::InvalidHandle);

    // boundary_rail_direction wants a boundary half-edge of an edge with length.
    EXPECT_EQ(mesh.boundary_rail_direction(halfedge(mesh, 0, 1)).error(), TopologyError::InvalidArguments);
    EXPECT_EQ(mesh.boundary_rail_direction(mesh.halfedge_count()).error(), TopologyError::InvalidHandle);
    const auto outward = mesh.boundary_rail_direction(halfedge(mesh, 4, 8));  // the left side, going up
    ASSERT_TRUE(outward.has_value());
    EXPECT_EQ(*outward, (Vec3{-1.0f, 0.0f, 0.0f}));
    Mesh collapsed = mesh.clone();
    collapsed.vdata.positions[1] = collapsed.vdata.positions[0];
    EXPECT_EQ(collapsed.boundary_rail_direction(halfedge(collapsed, 1, 0)).error(), TopologyError::InvalidHandle);

    // A loop vertex without a position.
    Mesh cut = mesh.clone();
    cut.vdata.positions.resize(5);
    EXPECT_EQ(cut.edge_loop_rails(halfedge(cut, 5, 6)).error(), TopologyError::Corruption);
}

// --- Slide in 3D ------------------------------------------------------------------------------

TEST(SlideEdgeLoop, MovesTheLoopTowardsTheSideOfTheDrag) {
    struct Row {
        std::string name;
        VertexId from, to;  // the picked half-edge
        Vec3 drag;
        float loop_y;  // the row that slides
        float new_y;
    };
    const std::vector<Row> rows = {
        {"past the neighbours: stops on them", 5, 6, {0.0f, 3.0f, 0.0f}, 1.0f, 2.0f},
        {"a quarter of the way up", 5, 6, {0.0f, 0.25f, 0.0f}, 1.0f, 1.25f},
        {"half way down", 5, 6, {0.0f, -0.5f, 0.0f}, 1.0f, 0.5f},
        {"the picked half-edge reversed flips the sides", 6, 5, {0.0f, -0.5f, 0.0f}, 1.0f, 0.5f},
        {"along the picked edge: nothing moves", 5, 6, {4.0f, 0.0f, 0.0f}, 1.0f, 1.0f},
        {"boundary loop off the boundary: not clamped", 1, 2, {0.0f, -2.5f, 0.0f}, 0.0f, -2.5f},
        {"boundary loop inwards: stops on the neighbours", 1, 2, {0.0f, 2.5f, 0.0f}, 0.0f, 1.0f},
    };
    for (const Row& row : rows) {
        for (const Vec3 view : {kDown, Vec3{0.0f, 0.0f, 1.0f}}) {
            // Seen from behind both the screen's sideways axis and the
            // facing flip: the same drag slides the same way.
            SCOPED_TRACE(row.name + (view.z > 0.0f ? " (from behind)" : ""));
            Mesh mesh = test_support::grid(3, 2);
            const HalfEdgeId h = halfedge(mesh, row.from, row.to);
            const auto rails = mesh.edge_loop_slide_rails(false, h);
            ASSERT_TRUE(rails.has_value());
            const std::vector<Vec3> saved = mesh.copy_positions(false);
            ASSERT_EQ(saved, mesh.vdata.positions);

            // A slide far the other way first: each call starts again from
            // the saved positions.
            mesh.slide_edge_loop(false, view, h, saved, *rails, row.drag * -7.0f);
            mesh.slide_edge_loop(false, view, h, saved, *rails, row.drag);
            for (VertexId v = 0; v < mesh.vertex_count(); ++v) {
                SCOPED_TRACE(v);
                Vec3 expected = saved[v];
                if (saved[v].y == row.loop_y) expected.y = row.new_y;
                EXPECT_EQ(mesh.vdata.positions[v], expected);
            }
        }
    }
}

TEST(SlideEdgeLoop, ClosedLoopSlidesEveryVertexPartWay) {
    Mesh mesh = cylinder(8, 2);
    const HalfEdgeId h = halfedge(mesh, 8, 9);
    const auto rails = mesh.edge_loop_slide_rails(false, h);
    ASSERT_TRUE(rails.has_value());
    ASSERT_EQ(rails->size(), 8u);
    const std::vector<Vec3> saved = mesh.copy_positions(false);
    // Seen from outside the tube, beside the picked edge; the drag along +z,
    // across the edge, by half the edge's length.
    const Vec3 edge = saved[9] - saved[8];
    const float length = std::sqrt(dot(edge, edge));
    const Vec3 view{-(saved[8].x + saved[9].x), -(saved[8].y + saved[9].y), 0.0f};
    mesh.slide_edge_loop(false, view, h, saved, *rails, Vec3{0.0f, 0.0f, 0.5f * length});
    for (VertexId v = 0; v < mesh.vertex_count(); ++v) {
        SCOPED_TRACE(v);
        const bool is_loop = v >= 8 && v < 16;
        EXPECT_NEAR(mesh.vdata.positions[v].z, is_loop ? 1.5f : saved[v].z, 1e-5f);
        EXPECT_NEAR(mesh.vdata.positions[v].x, saved[v].x, 1e-6f);
        EXPECT_NEAR(mesh.vdata.positions[v].y, saved[v].y, 1e-6f);
    }
}

TEST(SlideEdgeLoop, RestoresOnlyOrDoesNothing) {
    Mesh mesh = test_support::grid(3, 2);
    const HalfEdgeId h = halfedge(mesh, 5, 6);
    const auto rails = mesh.edge_loop_slide_rails(false, h);
    ASSERT_TRUE(rails.has_value());
    const std::vector<Vec3> saved = mesh.copy_positions(false);

    // Without rails the positions are only restored.
    mesh.vdata.positions[0] = {9.0f, 9.0f, 9.0f};
    mesh.slide_edge_loop(false, kDown, h, saved, {}, Vec3{0.0f, 1.0f, 0.0f});
    EXPECT_EQ(mesh.vdata.positions, saved);

    // A picked edge shorter than the threshold: not even a restore.
    std::vector<Vec3> degenerate = saved;
    degenerate[6] = degenerate[5];
    degenerate[6].x += 1e-8f;
    mesh.vdata.positions[0] = {9.0f, 9.0f, 9.0f};
    const Mesh before = mesh.clone();
    mesh.slide_edge_loop(false, kDown, h, degenerate, *rails, Vec3{0.0f, 1.0f, 0.0f});
    EXPECT_TRUE(mesh == before);

    // Saved positions that do not reach the picked edge: nothing either.
    const std::vector<Vec3> short_copy(saved.begin(), saved.begin() + 6);
    mesh.slide_edge_loop(false, kDown, h, short_copy, *rails, Vec3{0.0f, 1.0f, 0.0f});
    EXPECT_TRUE(mesh == before);
}

// --- Slide in UV space ------------------------------------------------------------------------

// The grid of 3 x 2 quads with a seam down x = 2: every corner's uv is its
// vertex's (x, y), shifted by 10 in u in the right-hand column of faces.
Mesh grid_with_seam() {
    Mesh mesh = test_support::grid(3, 2);
    const Topology& t = mesh.topology;
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        const FaceId f = t.hcon[h].face;
        if (f == kNone) continue;
        const Vec3 p = mesh.vdata.positions[t.hcon[h].vertex];
        mesh.hdata.uvs[h] = {p.x + (f % 3 == 2 ? 10.0f : 0.0f), p.y};
    }
    mesh.edata.flags[edge_of(halfedge(mesh, 2, 6))] |= kEdgeSeam;
    mesh.edata.flags[edge_of(halfedge(mesh, 6, 10))] |= kEdgeSeam;
    mesh.vdata.uv_vertices = mesh.build_uv_vertices();
    return mesh;
}

TEST(SlideEdgeLoop, UvLoopStopsAtTheSeamAndSlidesEachUvVertexSeparately) {
    Mesh mesh = grid_with_seam();
    const Topology& t = mesh.topology;
    const std::vector<Vec3> saved = mesh.copy_positions(true);
    ASSERT_EQ(saved.size(), mesh.vdata.uv_vertices.uv_vertex_count());
    ASSERT_EQ(saved.size(), 15u);  // 12 vertices, three of them cut by the seam
    for (std::size_t u = 0; u < saved.size(); ++u) {
        const HalfEdgeId first = mesh.vdata.uv_vertices.uv_vertices[u].first_corner;
        EXPECT_EQ(saved[u], (Vec3{mesh.hdata.uvs[first].x, mesh.hdata.uvs[first].y, 0.0f}));
    }

    const HalfEdgeId h = halfedge(mesh, 5, 6);  // in face 4, left of the seam
    const auto rails = mesh.edge_loop_slide_rails(true, h);
    ASSERT_TRUE(rails.has_value());
    // The seam is a border in UV space: the loop is 4 - 5 - (6, left side).
    ASSERT_EQ(rails->size(), 3u);
    const std::vector<Vec3> positions = mesh.vdata.positions;
    const std::vector<Vec2> uvs = mesh.hdata.uvs;

    mesh.slide_edge_loop(true, kDown, h, saved, *rails, Vec3{0.0f, 0.5f, 0.0f});
    EXPECT_EQ(mesh.vdata.positions, positions);
    for (HalfEdgeId c = 0; c < mesh.halfedge_count(); ++c) {
        const FaceId f = t.hcon[c].face;
        if (f == kNone) continue;
        SCOPED_TRACE(c);
        const Vec3 p = mesh.vdata.positions[t.hcon[c].vertex];
        const bool is_left = f % 3 != 2;
        const bool slides = p.y == 1.0f && is_left && p.x <= 2.0f;
        Vec2 expected = uvs[c];
        if (slides) expected.y = 1.5f;
        EXPECT_EQ(mesh.hdata.uvs[c], expected);
    }
}

TEST(SlideEdgeLoop, UvRailsNeedACornerToStartFrom) {
    const Mesh mesh = grid_with_seam();
    // A boundary half-edge has no face, so no corner in UV space.
    EXPECT_FALSE(mesh.edge_loop_slide_rails(true, halfedge(mesh, 1, 0)).has_value());
    EXPECT_FALSE(mesh.edge_loop_slide_rails(true, mesh.halfedge_count()).has_value());
    // 3D copies are plain positions.
    EXPECT_EQ(mesh.copy_positions(false), mesh.vdata.positions);
}

}  // namespace
}  // namespace tv::editmesh
