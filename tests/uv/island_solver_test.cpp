#include "uv/island_solver.h"

#include <atomic>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "base/vec_length.h"
#include "support/mesh_builders.h"
#include "support/uv_island_shapes.h"

namespace tv::uv {
namespace {

using editmesh::Vec2;
using editmesh::Vec3;
using test_support::only_island;
using test_support::uv_distortion;

struct Bounds {
    Vec2 lo{1e30f, 1e30f};
    Vec2 hi{-1e30f, -1e30f};
};
Bounds bounds(const std::vector<Vec2>& uvs) {
    Bounds b;
    for (const Vec2 q : uvs) {
        b.lo = {std::min(b.lo.x, q.x), std::min(b.lo.y, q.y)};
        b.hi = {std::max(b.hi.x, q.x), std::max(b.hi.y, q.y)};
    }
    return b;
}

// Fitted into the unit square with the longer side along v.
void expect_fitted_upright(const PackIsland& island) {
    const Bounds b = bounds(island.vertex_uvs);
    EXPECT_NEAR(b.lo.y, 0.0001f, 1e-5f);
    EXPECT_NEAR(b.hi.y, 0.9999f, 1e-5f);
    EXPECT_GE(b.lo.x, 0.0001f - 1e-5f);
    EXPECT_LE(b.hi.x, 0.9999f + 1e-5f);
    EXPECT_LE(b.hi.x - b.lo.x, b.hi.y - b.lo.y + 1e-5f);
}

TEST(UnwrapIsland, DevelopableShapesUnwrapWithoutDistortion) {
    struct Case {
        const char* name;
        editmesh::Mesh mesh;
        std::uint64_t iterations;
    };
    Case cases[] = {
        {"strip bent through 120 degrees, LSCM only", test_support::bent_strip(12, 3, 2.1f), 0},
        {"strip bent through 120 degrees, with ARAP", test_support::bent_strip(12, 3, 2.1f), 4},
        {"cylinder cut open along one seam", test_support::cut_cylinder(16, 4), 4},
        {"flat grid", test_support::grid(5, 4), 4},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackIsland island = only_island(c.mesh);
        ASSERT_TRUE(unwrap_island(island, c.iterations, false, nullptr).has_value());
        EXPECT_EQ(count_flipped_triangles(island), 0u);
        const auto d = uv_distortion(island);
        EXPECT_LT(d.max_angle_error, 1e-4);
        EXPECT_LT(d.max_area_error, 1e-4);
        expect_fitted_upright(island);
    }
}

TEST(UnwrapIsland, HemisphereStaysWithinDistortionBound) {
    // Not developable: distortion remains. The bounds hold with some margin
    // for these tessellations (about 0.27 rad and 0.39 measured on the small
    // one). The 100k-face one is ordered by nested dissection and factorised
    // beside its Laplacian; its bounds are the figures of an earlier solver
    // that factorised the conformal system in real arithmetic at twice the
    // size (0.1175 rad and 0.4598).
    struct Case {
        std::uint32_t segments, rings;
        double angle, area;
    } cases[] = {{24, 8, 0.3, 0.45}, {100, 120, 0.15, 0.5}, {400, 250, 0.118, 0.46}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rings);
        editmesh::Mesh mesh = test_support::hemisphere(c.segments, c.rings);
        PackIsland island = only_island(mesh);
        ASSERT_TRUE(unwrap_island(island, 4, false, nullptr).has_value());
        EXPECT_EQ(count_flipped_triangles(island), 0u);
        const auto d = uv_distortion(island);
        EXPECT_LT(d.max_angle_error, c.angle);
        EXPECT_LT(d.max_area_error, c.area);
        expect_fitted_upright(island);
    }
}

TEST(UnwrapIsland, SingleTriangleIsSolvedExactly) {
    editmesh::Mesh mesh = test_support::polygon({{0, 0, 0}, {4, 0, 0}, {1, 2, 1}});
    PackIsland island = only_island(mesh);
    ASSERT_TRUE(unwrap_island(island, 4, false, nullptr).has_value());
    const auto d = uv_distortion(island);
    EXPECT_LT(d.max_angle_error, 1e-4);
    expect_fitted_upright(island);
}

// A triangle island over the given points, every point on the outline.
PackIsland triangles(const std::vector<Vec3>& points, const std::vector<std::uint32_t>& corners) {
    PackIsland island;
    island.vertex_positions = points;
    island.vertex_uvs.assign(points.size(), {});
    island.vertex_on_cut.assign(points.size(), 1);
    island.face_sizes.assign(corners.size() / 3, 3);
    island.corner_uv_vertices = corners;
    island.corner_halfedges.assign(corners.size(), 0);
    island.corner_edge_cut.assign(corners.size(), 1);
    return island;
}

TEST(UnwrapIsland, RefusedIslands) {
    struct Case {
        const char* name;
        PackIsland island;
        UnwrapErrorKind error;
    };
    PackIsland closed = only_island(test_support::cube());
    PackIsland no_outline = triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    no_outline.vertex_on_cut.assign(3, 0);
    PackIsland coincident = triangles({{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    coincident.vertex_on_cut = {1, 1, 0};
    // Points 0 and 3 are the farthest pair; 1 and 2 are free but only in a
    // degenerate triangle.
    const PackIsland all_degenerate = triangles({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {0, 1, 2, 1, 2, 3});
    // Point 3 lies only in a degenerate triangle: its column is zero.
    const PackIsland singular = triangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}}, {0, 1, 2, 1, 3, 4});
    // Positions whose squared distances are not finite in f32 would give NaN UVs.
    const auto grid_with_point = [](Vec3 p) {
        editmesh::Mesh mesh = test_support::grid(3, 3);
        mesh.vdata.positions[5] = p;
        return only_island(mesh);
    };
    Case cases[] = {
        {"a NaN position", grid_with_point({0.5f, std::nanf(""), 0.0f}), UnwrapErrorKind::SolverMatrixBuildFailure},
        {"an infinite position", grid_with_point({0.5f, 0.5f, -INFINITY}), UnwrapErrorKind::SolverMatrixBuildFailure},
        {"a position 1e20 away", grid_with_point({1e20f, 0.5f, 0.0f}), UnwrapErrorKind::SolverMatrixBuildFailure},
        {"two points", triangles({{0, 0, 0}, {1, 0, 0}}, {}), UnwrapErrorKind::BrokenInputTopology},
        {"closed cube", closed, UnwrapErrorKind::UnwrapNoBoundaries},
        {"no outline point", no_outline, UnwrapErrorKind::UnwrapNoBoundaries},
        {"outline points coincide", coincident, UnwrapErrorKind::UnwrapNoBoundaries},
        {"every triangle degenerate", all_degenerate, UnwrapErrorKind::SolverConstaintsFailure},
        {"free point only in a degenerate triangle", singular, UnwrapErrorKind::SolverQrBuildFailure},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool grids : {false, true}) {
            PackIsland island = c.island;
            const auto result = unwrap_island(island, 4, grids, nullptr);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), UnwrapError(c.error));
            for (const Vec2 uv : island.vertex_uvs) EXPECT_TRUE(std::isfinite(uv.x) && std::isfinite(uv.y));
        }
    }
}

TEST(UnwrapIsland, PolygonsWithCornersOnStraightRunsUnwrapFlat) {
    // Each is planar: its unwrap is an isometry up to scale.
    for (const auto& shape : test_support::straight_run_polygons()) {
        SCOPED_TRACE(shape.name);
        PackIsland island = only_island(test_support::polygon(shape.points));
        ASSERT_TRUE(unwrap_island(island, 4, false, nullptr).has_value());
        EXPECT_EQ(island.face_sizes.size(), shape.points.size() - 2);
        EXPECT_EQ(count_flipped_triangles(island), 0u);
        const auto d = uv_distortion(island);
        EXPECT_LT(d.max_angle_error, 1e-3);
        EXPECT_LT(d.max_area_error, 1e-3);
        expect_fitted_upright(island);
    }
}

// A wall (points 7 to 10 its lower part, 0 to 6 its top) meeting a side
// wall (11, 12), with the T-junction between lower part and top closed by
// two triangles of no area along y = y2: the top hangs on the rest by
// nothing but those. Its f32 corners leave them a height of rounding
// noise; weighed by the inverse of that area they pulled the top and most
// of the lower part into a few UV points while the unwrap reported success.
PackIsland wall_with_closed_t_junction() {
    const float x1 = 0.550000012f, x2 = 2.01965809f, y1 = 2.11316204f, y2 = 2.09597898f, z = 4.87588501f;
    const std::vector<Vec3> points{{-x2, 2.5f, z}, {x1, 2.5f, z}, {-x1, 2.5f, z}, {x1, y1, z}, {-x1, y2, z},
                                   {x1, y2, z},    {-x1, y1, z},  {x2, y2, z},    {-x2, 0, z}, {x2, 0, z},
                                   {-x2, y2, z},   {z, y2, x2},   {z, 0, x2}};
    const std::vector<std::vector<editmesh::VertexId>> faces{{1, 0, 2},  {3, 4, 5},   {4, 3, 6},  {6, 3, 1},
                                                             {6, 1, 2},  {7, 8, 9},   {8, 7, 10}, {10, 7, 5},
                                                             {10, 5, 4}, {11, 9, 12}, {9, 11, 7}};
    editmesh::Mesh mesh;
    for (const Vec3 p : points) mesh.add_vertex(p);
    for (const auto& face : faces) EXPECT_TRUE(mesh.add_face(face).has_value());
    return only_island(mesh);
}

TEST(UnwrapIsland, PieceHeldOnlyByTrianglesOfNoAreaIsRefused) {
    // Without its two flat triangles the top can turn and scale freely
    // about the lower part: the system is singular, as it is exactly for
    // corners that lie on y = y2 without rounding.
    for (const std::uint64_t iterations : {0u, 4u}) {
        SCOPED_TRACE(iterations);
        PackIsland island = wall_with_closed_t_junction();
        const auto result = unwrap_island(island, iterations, false, nullptr);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), UnwrapError(UnwrapErrorKind::SolverQrBuildFailure));
    }
}

TEST(UnwrapIsland, TrianglesOfNoAreaAreLeftOutOfTheSolve) {
    // A rectangle (A B C D) under a top (D M C E F) whose bottom corner M
    // lies on D C; the flat triangle D C M closes the T-junction. The top
    // holds D and C of the rectangle, so the rest solves as without the
    // flat triangle: flat, whatever its rounding noise.
    //   F ------ E
    //   |  \  /  |
    //   D -- M -- C
    //   |      /  |
    //   A ------ B
    const auto points = test_support::place_in_tilted_plane({{0, 0}, {2, 0}, {2, 1}, {0, 1}, {1, 1}, {2, 2}, {0, 2}});
    const std::vector<std::uint32_t> corners{0, 1, 2, 0, 2, 3, 3, 2, 4, 3, 4, 6, 4, 5, 6, 4, 2, 5};
    PackIsland island = triangles(points, corners);
    island.vertex_on_cut[4] = 0;
    ASSERT_TRUE(unwrap_island(island, 4, false, nullptr).has_value());
    // Distortion of every triangle but the flat one (the third).
    PackIsland solid = island;
    solid.corner_uv_vertices.erase(solid.corner_uv_vertices.begin() + 6, solid.corner_uv_vertices.begin() + 9);
    EXPECT_EQ(count_flipped_triangles(solid), 0u);
    const auto d = uv_distortion(solid);
    EXPECT_LT(d.max_angle_error, 1e-3);
    EXPECT_LT(d.max_area_error, 1e-3);
}

// Hair-thin strips as CAD models have them (a bevel 0.002 wide along a
// 300 long edge, its triangles flat for their size): alone as an island,
// and along the edge of a plate whose triangles hold only its near corners.
// The solve weighs neither strip; each is laid at its own small width,
// with no triangle mirrored or squashed, and the plate unwraps flat.
TEST(UnwrapIsland, HairThinStripsUnwrapWithoutAFold) {
    struct Case {
        const char* name;
        std::vector<Vec3> points;
        std::vector<std::uint32_t> corners;
        std::size_t solid_triangles;  // the first ones, which the solve weighs
    };
    const float w = 0.002f;
    const Case cases[] = {
        {"strip alone", {{0, 0, 0}, {300, 0, 0}, {300, w, 0}, {0, w, 0}}, {0, 1, 2, 0, 2, 3}, 0},
        {"strip along a plate",
         {{0, -100, 0}, {300, -100, 0}, {300, 0, 0}, {0, 0, 0}, {300, w, -w}, {0, w, -w}},
         {0, 1, 2, 0, 2, 3, 3, 2, 4, 3, 4, 5},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::uint64_t iterations : {0u, 4u}) {
            SCOPED_TRACE(iterations);
            PackIsland island = triangles(c.points, c.corners);
            const auto result = unwrap_island(island, iterations, false, nullptr);
            ASSERT_TRUE(result.has_value()) << editmesh::message(result.error());
            EXPECT_EQ(count_flipped_triangles(island), 0u);
            // The strip's last triangle keeps its width against its length.
            const std::uint32_t near = c.corners[c.corners.size() - 3], along = c.corners[c.corners.size() - 2];
            const std::uint32_t far = c.corners.back();
            const auto ratio = [&](const auto& at) {
                return base::vector_length(at[far] - at[near]) / base::vector_length(at[along] - at[near]);
            };
            EXPECT_NEAR(ratio(island.vertex_uvs), ratio(c.points), 0.05 * ratio(c.points));
            if (c.solid_triangles == 0) continue;
            PackIsland solid = island;
            solid.corner_uv_vertices.resize(3 * c.solid_triangles);
            const auto d = uv_distortion(solid);
            EXPECT_LT(d.max_angle_error, 1e-3);
            EXPECT_LT(d.max_area_error, 1e-3);
        }
    }
}

TEST(UnwrapIsland, SetCancelFlagStopsBeforeAnyWrite) {
    editmesh::Mesh mesh = test_support::grid(4, 4);
    test_support::project_uvs_xy(mesh);
    PackIsland island = only_island(mesh);
    const auto before = island.vertex_uvs;
    const std::atomic<bool> cancel{true};
    const auto result = unwrap_island(island, 4, true, &cancel);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), UnwrapError(UnwrapErrorKind::Cancelled));
    EXPECT_EQ(island.vertex_uvs, before);
}

TEST(UnwrapIsland, GridOptionKeepsQuadsAndLaysOutTheGrid) {
    // A 4 × 2 grid bent so that the solver alone would not give rectangles.
    editmesh::Mesh mesh = test_support::bent_strip(4, 2, 1.5f);
    PackIsland island = only_island(mesh);
    const auto quads = island.corner_uv_vertices;
    ASSERT_TRUE(unwrap_island(island, 4, true, nullptr).has_value());
    EXPECT_EQ(island.corner_uv_vertices, quads);
    EXPECT_EQ(island.face_sizes, std::vector<std::uint16_t>(8, 4));
    // Every quad is an axis-aligned rectangle: its corners share u or v
    // pairwise.
    for (std::size_t f = 0; f < 8; ++f) {
        const Vec2 a = island.vertex_uvs[quads[4 * f]], b = island.vertex_uvs[quads[4 * f + 1]],
                   c = island.vertex_uvs[quads[4 * f + 2]], d = island.vertex_uvs[quads[4 * f + 3]];
        const bool along_u = std::abs(a.y - b.y) < 1e-5f && std::abs(c.y - d.y) < 1e-5f &&
                             std::abs(b.x - c.x) < 1e-5f && std::abs(a.x - d.x) < 1e-5f;
        const bool along_v = std::abs(a.x - b.x) < 1e-5f && std::abs(c.x - d.x) < 1e-5f &&
                             std::abs(b.y - c.y) < 1e-5f && std::abs(a.y - d.y) < 1e-5f;
        EXPECT_TRUE(along_u || along_v) << "face " << f;
    }
    // Without the option the same island comes back triangulated.
    PackIsland plain = only_island(mesh);
    ASSERT_TRUE(unwrap_island(plain, 4, false, nullptr).has_value());
    EXPECT_EQ(plain.face_sizes.size(), 16u);
}

TEST(FarthestOutlinePair, TiesAndDegenerateLists) {
    // A unit square: both diagonals are the farthest pairs.
    const std::vector<Vec3> square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    struct Case {
        std::vector<std::uint32_t> outline;
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{2}, {2}},
        {{3, 1, 2, 0}, {0, 2}},  // (0, 2) before (1, 3), whatever the list order
        {{3, 2, 1}, {1, 3}},
        {{0, 4}, {0}},  // coincident
        {{4, 2}, {2, 4}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(farthest_outline_pair(square, c.outline), c.expected);
    }
}

TEST(FitUvsToUnitSquare, LargerExtentSpansTheSquareAndAspectIsKept) {
    std::vector<Vec2> uvs{{-3, 1}, {1, 2}, {-1, 1.5f}};
    fit_uvs_to_unit_square(uvs);
    EXPECT_FLOAT_EQ(uvs[0].x, 0.0001f);
    EXPECT_FLOAT_EQ(uvs[1].x, 0.9999f);
    EXPECT_FLOAT_EQ(uvs[0].y, 0.0001f);
    EXPECT_NEAR(uvs[1].y, 0.0001f + 0.25f * 0.9998f, 1e-6f);
    EXPECT_NEAR(uvs[2].x, 0.5f, 1e-6f);

    std::vector<Vec2> point{{5, 5}, {5, 5}};  // no extent: moved, not scaled
    fit_uvs_to_unit_square(point);
    EXPECT_EQ(point[0], (Vec2{0.0001f, 0.0001f}));
}

TEST(ClosestRotation2x2, RecoversRotationOfScaledAndShearedMatrices) {
    const double c = std::cos(0.7), s = std::sin(0.7);
    struct Case {
        std::array<double, 4> j;
        std::array<double, 4> expected;
    };
    const Case cases[] = {
        {{3 * c, -3 * s, 3 * s, 3 * c}, {c, -s, s, c}},      // scaled rotation
        {{2 * c, -0.5 * s, 2 * s, 0.5 * c}, {c, -s, s, c}},  // rotation times diag(2, 0.5)
        {{0, 0, 0, 0}, {1, 0, 0, 1}},                        // no direction: identity
        {{1, 0, 0, -1}, {1, 0, 0, 1}},                       // reflection in v
    };
    for (const Case& k : cases) {
        const auto r = closest_rotation_2x2(k.j);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], k.expected[i], 1e-12);
        EXPECT_NEAR(r[0] * r[3] - r[1] * r[2], 1.0, 1e-12);
    }
}

}  // namespace
}  // namespace tv::uv
