/*
 * Follows a region from its edge paths to the plane polygon that the patch solver works on.
 * build_region_boundary collects the corners and the points of the chosen subdivisions in loop
 * order, project_boundary_to_plane flattens them into plane_points, and build_patch_problem goes
 * from layout to problem in one call. A boundary entry keeps a source, which says where its point
 * came from and must stay matched with its position through any reordering.
 */
#include "solver/patch_problem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "solver/layout_fixture.h"
#include "solver/polygon.h"
#include "solver/search.h"
#include "solver/template_fixture.h"

namespace tv::solver {
namespace {

using base::Vec3;

TEST(PatchProblemTest, RectangleBoundaryInLoopOrder) {
    PatchLayout layout = test::rectangle_layout({2});
    auto problem = build_patch_problem(layout, layout.state.edge_states, layout.regions[0]);
    ASSERT_TRUE(problem);
    // Four corners and two points on each of four paths make 12. A path point's source holds the
    // path and the index on it, so the loop opens with corner 0, then points 0 and 1 of path 0.
    ASSERT_EQ(problem->boundary.size(), 12u);
    EXPECT_EQ(problem->boundary[0].source, (VertexSource{SourceKind::Corner, 0, 0}));
    EXPECT_EQ(problem->boundary[1].source, (VertexSource{SourceKind::PathPoint, 0, 0}));
    EXPECT_EQ(problem->boundary[2].source, (VertexSource{SourceKind::PathPoint, 0, 1}));
    EXPECT_GT(polygon_signed_area(problem->plane_points), 0.0f);
    EXPECT_FALSE(problem->from_view);
    EXPECT_NEAR(problem->centroid.x, 0.5f, 1e-2f);
    for (auto p : problem->plane_points) {
        EXPECT_GE(p.x, 0.0f);
        EXPECT_LE(p.x, 1.0f);
    }
}

TEST(PatchProblemTest, OddHalfEdgesTakePathPointsBackwards) {
    PatchLayout layout = test::rectangle_layout({2});
    FillRegion reversed = layout.regions[0];
    reversed.boundary = {7, 5, 3, 1};  // the same loop run the other way
    reversed.index = 0;
    auto boundary = build_region_boundary(layout, layout.state.edge_states, *layout.state.subdivisions, reversed);
    ASSERT_TRUE(boundary);
    // Half-edge 7 runs from corner 0 back to corner 3 along path 3, so point 1 of that path is met
    // before point 0.
    EXPECT_EQ(boundary->boundary[1].source, (VertexSource{SourceKind::PathPoint, 3, 1}));
    EXPECT_EQ(boundary->boundary[2].source, (VertexSource{SourceKind::PathPoint, 3, 0}));
}

TEST(PatchProblemTest, Refusals) {
    PatchLayout layout = test::rectangle_layout({2});
    const FillRegion& region = layout.regions[0];
    // A copy keeps the bad count out of the layout, whose own states the later checks still use.
    auto states = layout.state.edge_states;
    states[1].interior_points = 5;  // no such subdivision
    EXPECT_FALSE(build_region_boundary(layout, states, *layout.state.subdivisions, region));
    FillRegion outside = region;
    // The rectangle's map has half-edges 0 to 7, so 99 has to be refused and not used as an index.
    outside.boundary.push_back(99);
    EXPECT_FALSE(build_region_boundary(layout, layout.state.edge_states, *layout.state.subdivisions, outside));

    auto boundary = build_region_boundary(layout, layout.state.edge_states, *layout.state.subdivisions, region);
    ASSERT_TRUE(boundary);
    // One bad coordinate among 12 points is enough to spoil any sum over them, so the projection
    // must report an error and not pass NaN on to the solver.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        RegionBoundary broken = *boundary;
        broken.boundary[5].position.y = bad;
        auto result = project_boundary_to_plane(broken);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), PatchSolverError::computation_failed());
    }
    RegionBoundary collinear = *boundary;
    // Points on one line fix no plane and enclose no area, so there is no normal to project along.
    for (std::size_t i = 0; i < collinear.boundary.size(); ++i) collinear.boundary[i].position = {float(i), 0, 0};
    EXPECT_EQ(project_boundary_to_plane(collinear).error(), PatchSolverError::computation_failed());
}

TEST(PatchProblemTest, ClockwisePlanePolygonIsReversedWithItsSources) {
    RegionBoundary b;
    const Vec3 corners[4] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};  // clockwise seen from +z
    for (std::uint32_t i = 0; i < 4; ++i) b.boundary.push_back({{SourceKind::Corner, i, 0}, corners[i]});
    auto problem = project_boundary_to_plane(b);
    ASSERT_TRUE(problem);
    EXPECT_GT(polygon_signed_area(problem->plane_points), 0.0f);
    // The normal follows the loop (-z), so the projection keeps it
    // counter-clockwise; what matters is that points and sources stay paired.
    for (std::size_t i = 0; i < 4; ++i) {
        // Looking the corner up by its source id makes the check hold whether or not the order was
        // reversed.
        std::uint32_t id = problem->boundary[i].source.a;
        EXPECT_EQ(problem->boundary[i].position, corners[id]);
    }
}

TEST(PatchProblemTest, ViewProjectionRefusesLargeOrInvalidPolygons) {
    PatchLayout layout = test::rectangle_layout({20});
    EXPECT_FALSE(build_patch_problem(layout, layout.state.edge_states, layout.regions[0]));  // 84 points
    PatchProblem flat;
    for (int i = 0; i < 4; ++i) flat.boundary.push_back({{}, {float(i), 0.5f, 0}});
    EXPECT_EQ(choose_boundary_projection(flat, layout.input).error(), PatchSolverError::invalid_input());
}

// A loop is judged by its shape, not its size: the boundary of a 4 x 3 grid
// of quads, tilted out of every axis plane, flattens to the same plane
// polygon and fills with the same 12 quads whether it is 1 cm or 100 m
// across.
TEST(PatchProblemTest, SmallAndLargeLoopsFlattenAndFillAlike) {
    // The loop has 2 * (4 + 3) = 14 points, with the corners on indices 0, 4, 7 and 11.
    std::vector<base::Vec2> grid;
    for (int x = 0; x < 4; ++x) grid.push_back({float(x), 0});
    for (int y = 0; y < 3; ++y) grid.push_back({4, float(y)});
    for (int x = 4; x > 0; --x) grid.push_back({float(x), 3});
    for (int y = 3; y > 0; --y) grid.push_back({0, float(y)});
    // u and v are perpendicular unit vectors, so the tilt keeps lengths and angles. The offset
    // below is multiplied by scale as well, which leaves size as the only difference between the
    // loops.
    const Vec3 u = Vec3{0.6f, 0.8f, 0.0f}, v = Vec3{-0.48f, 0.36f, 0.8f};
    std::vector<base::Vec2> reference;
    for (float scale : {0.001f, 0.01f, 0.1f, 1.0f, 10.0f, 100.0f}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        RegionBoundary b;
        for (std::uint32_t i = 0; i < grid.size(); ++i) {
            const Vec3 p = (u * grid[i].x + v * grid[i].y) * scale + Vec3{3.0f, -2.0f, 1.0f} * scale;
            const SourceKind kind =
                (i == 0 || i == 4 || i == 7 || i == 11) ? SourceKind::Corner : SourceKind::PathPoint;
            b.boundary.push_back({{kind, i, 0}, p});
        }
        auto problem = project_boundary_to_plane(b);
        ASSERT_TRUE(problem);
        // The smallest loop sets the reference. A fixed tolerance of 1e-4 suits all sizes because
        // plane_points must not grow with the loop.
        if (reference.empty()) reference = problem->plane_points;
        ASSERT_EQ(problem->plane_points.size(), reference.size());
        for (std::size_t i = 0; i < reference.size(); ++i) {
            EXPECT_NEAR(problem->plane_points[i].x, reference[i].x, 1e-4f);
            EXPECT_NEAR(problem->plane_points[i].y, reference[i].y, 1e-4f);
        }
        std::atomic<bool> cancel{false};
        auto solution = test::template_solver()(*problem, PatchSolverSettings{}, cancel);
        ASSERT_TRUE(solution);
        EXPECT_EQ(solution->sizes, std::vector<std::uint8_t>(12, 4));
    }
}

}  // namespace
}  // namespace tv::solver
