/*
 * Checks path geometry helpers on small hand-made polylines, then the routing of a whole layout.
 * The geometry tests cover simplification, corner finding, segment planning and subdivision with
 * lengths that can be worked out by hand. The routing tests take fresh fixture input, in some
 * cases alter it, and read the edge states, subdivisions and region kinds that come back. The last
 * test calls the lookup of a surface point on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "solver/layout.h"
#include "solver/layout_fixture.h"
#include "solver/path_geometry.h"

namespace tv::solver {
namespace {

using base::Vec2;

constexpr float kRadians55 = 0.9599311f;

// Gives 101 points one unit apart. The second loop starts at 1, so the bend (50, 0) appears once,
// at index 50, with the ends at 0 and 100.
std::vector<Vec2> l_shape() {
    std::vector<Vec2> points;
    for (int i = 0; i <= 50; ++i) points.push_back({static_cast<float>(i), 0});
    for (int i = 1; i <= 50; ++i) points.push_back({50, static_cast<float>(i)});
    return points;
}

TEST(PathGeometryTest, SimplifyKeepsPointsBeyondTheTolerance) {
    // The middle point lies 0.5 from the chord between the ends, so a tolerance of 0.4 keeps it
    // and 0.6 drops it.
    const std::vector<Vec2> line{{0, 0}, {5, 0.5f}, {10, 0}};
    EXPECT_EQ(simplify_polyline(line, 0.4f).size(), 3u);
    EXPECT_EQ(simplify_polyline(line, 0.6f).size(), 2u);
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        EXPECT_EQ(simplify_polyline(line, bad), line);
    }
}

TEST(PathGeometryTest, CornersOfOpenAndClosedPaths) {
    auto path = find_path_corners(l_shape(), 5.0f, kRadians55);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->corners, (std::vector<std::uint32_t>{0, 50, 100}));
    EXPECT_FALSE(path->closed);

    // Two bends 4 px apart (closer than 1.5 x 5): only the sharper is kept.
    std::vector<Vec2> zigzag;
    for (int i = 0; i <= 40; ++i) zigzag.push_back({static_cast<float>(i), 0});
    // The path turns by 90 degrees at (40, 0) and by 45 degrees at (40, 4). With one bend dropped,
    // the three corners are the two ends and the other bend.
    for (int i = 1; i <= 4; ++i) zigzag.push_back({40, static_cast<float>(i)});
    for (int i = 1; i <= 40; ++i) zigzag.push_back({40 + static_cast<float>(i), 4 + static_cast<float>(i)});
    auto two = find_path_corners(zigzag, 5.0f, kRadians55);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->corners.size(), 3u);

    std::vector<Vec2> square;
    for (int i = 0; i < 40; ++i) square.push_back({static_cast<float>(i), 0});
    for (int i = 0; i < 40; ++i) square.push_back({40, static_cast<float>(i)});
    for (int i = 0; i < 40; ++i) square.push_back({40 - static_cast<float>(i), 40});
    // The earlier sides stop one step short so that no corner is doubled. This one runs to 40 and
    // repeats (0, 0), which makes the path closed.
    for (int i = 0; i <= 40; ++i) square.push_back({0, 40 - static_cast<float>(i)});
    auto closed = find_path_corners(square, 5.0f, kRadians55);
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->closed);
    // The corner at the start of the arc parameter is not a candidate.
    EXPECT_EQ(closed->corners.size(), 5u);

    // Coinciding points, or a total length of 1e-6, give no result.
    EXPECT_FALSE(find_path_corners({{1, 1}, {1, 1}, {1, 1}}, 5.0f, kRadians55));
    EXPECT_FALSE(find_path_corners({{0, 0}, {1e-6f, 0}}, 5.0f, kRadians55));
}

TEST(PathGeometryTest, PlansAndSubdivisions) {
    // 10 px then 30 px with one corner between.
    std::vector<Vec2> bent{{0, 0}, {10, 0}, {10, 30}};
    // The second list is the arc length at each point: 10, then 10 + 30 = 40. A single segment has
    // to skip the corner, while four are shared out by length: 4 * 10 / 40 = 1 and 4 * 30 / 40 =
    // 3.
    PolylinePath path{bent, {0, 10, 40}, {0, 1, 2}, false};
    auto one = plan_path_segments(path, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->breakpoints, (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(one->counts, (std::vector<std::uint32_t>{1}));
    auto four = plan_path_segments(path, 4);
    ASSERT_TRUE(four);
    EXPECT_EQ(four->counts, (std::vector<std::uint32_t>{1, 3}));

    PolylinePath straight{{{0, 0}, {30, 0}}, {0, 30}, {0, 1}, false};
    auto points = subdivide_polyline_spans(straight, {{0, 1}, {3}});
    EXPECT_EQ(points, (std::vector<Vec2>{{0, 0}, {10, 0}, {20, 0}, {30, 0}}));

    PolylinePath ring{{{0, 0}, {1, 0}, {0, 1}, {0, 0}}, {0, 1, 2.414f, 3.414f}, {0, 3}, true};
    EXPECT_FALSE(plan_path_segments(ring, 2));
}

TEST(PathGeometryTest, PointAtLength) {
    std::vector<Vec2d> points{{0, 0}, {10, 0}, {10, 10}};
    // The second argument is a fraction of the total length 20, so 0.5 is 10 units along. A value
    // past 1 gives the last point.
    EXPECT_EQ(polyline_point_at_length(points, 0.5), (Vec2d{10, 0}));
    EXPECT_EQ(polyline_point_at_length(points, 2.0), (Vec2d{10, 10}));
    EXPECT_EQ(polyline_point_at_length({}, 0.5), (Vec2d{0, 0}));
}

TEST(EdgePathTest, RectangleRoutesItsFourOpenPaths) {
    PatchLayout layout = route_patch_edge_paths(test::rectangle_input(), PatchInferenceParams{});
    ASSERT_EQ(layout.state.edge_states.size(), 4u);
    ASSERT_EQ(layout.regions.size(), 2u);
    EXPECT_EQ(layout.regions[0].kind, 0);
    EXPECT_EQ(layout.regions[0].boundary, (std::vector<std::uint32_t>{0, 2, 4, 6}));
    EXPECT_EQ(layout.regions[1].kind, 2);
    EXPECT_EQ(layout.state.slots[1].kind, SlotKind::NotFilled);
    // No mesh boundary: the target length comes from probes 10 px apart
    // (0.1 world units), so d = 0.12; a side from pixel 20.2 to 80.8 lies
    // on the surface from 0.20 to 0.81 and gets 6 segments. Routing count 3
    // adds 5 and 7, 4 and 8, then (s = 4) 3, 9, 2 and 10.
    for (std::uint32_t e = 0; e < 4; ++e) {
        const EdgePath& path = (*layout.state.subdivisions)[e];
        EXPECT_EQ(layout.state.edge_states[e].status, 1);
        EXPECT_EQ(layout.state.edge_states[e].interior_points, 5);
        std::vector<int> counts;
        for (const auto& s : path.subdivisions) counts.push_back(s.interior_points);
        // Interior points are one fewer than segments: 6, 5, 7, 4 and 8 segments give 5, 4, 6, 3
        // and 7. The base count comes first and is the one the edge state takes.
        EXPECT_EQ(counts, (std::vector<int>{5, 4, 6, 3, 7, 2, 8, 1, 9}));
        EXPECT_EQ(path.surface_points.size(), 2u);
        for (const auto& s : path.subdivisions) EXPECT_EQ(s.points.size(), s.interior_points);
    }
}

TEST(EdgePathTest, FixedPathsAndRoutingCountZero) {
    LayoutInput input = test::rectangle_input();
    input.map.boundary[2] = {true, 17};
    PatchInferenceParams params;
    // With a routing count of 0 an open path keeps just its base subdivision. The fixed path gets
    // none, and its region becomes kind 1 instead of 0.
    params.routing_count = 0;
    PatchLayout layout = route_patch_edge_paths(std::move(input), params);
    EXPECT_EQ(layout.state.edge_states[2].status, 0);
    EXPECT_TRUE((*layout.state.subdivisions)[2].subdivisions.empty());
    EXPECT_TRUE((*layout.state.subdivisions)[2].surface_points.empty());
    EXPECT_EQ((*layout.state.subdivisions)[0].subdivisions.size(), 1u);
    EXPECT_EQ(layout.regions[0].kind, 1);
}

TEST(EdgePathTest, HolesAndBrokenLoopsAreNeverFilled) {
    LayoutInput with_hole = test::rectangle_input();
    with_hole.map.faces[0].loops.push_back(1);
    EXPECT_EQ(route_patch_edge_paths(std::move(with_hole), {}).regions[0].kind, 2);

    LayoutInput broken = test::rectangle_input();
    // Half-edge 2 leads to 4, which now leads to itself, so the walk has to end without meeting
    // half-edge 0 again.
    broken.map.halfedges[4].next = 4;  // a next cycle that never returns to the start
    EXPECT_EQ(route_patch_edge_paths(std::move(broken), {}).regions[0].kind, 2);

    LayoutInput covered = test::rectangle_input();
    covered.map.faces[1].region = 0xFFFF;
    EXPECT_EQ(route_patch_edge_paths(std::move(covered), {}).regions[0].kind, 2);
}

TEST(EdgePathTest, SurfacePointSearchesOutwardForAQualifyingPixel) {
    LayoutInput input = test::flat_view(11);
    for (auto& p : input.pixels) p.valid = 0;
    // The one valid pixel is in row 3, column 7, two rows and two columns from the query, and its
    // world point is expected back exactly.
    input.pixels[3 * 11 + 7].valid = 1;
    EXPECT_EQ(surface_point_at_pixel(input, 5.0f, 5.0f), input.pixels[3 * 11 + 7].world);
    input.pixels[3 * 11 + 7].valid = 0;
    // Nothing qualifies: the view ray's origin.
    base::Vec3 origin = surface_point_at_pixel(input, 5.0f, 5.0f);
    EXPECT_FLOAT_EQ(origin.x, 0.5f);
    EXPECT_FLOAT_EQ(origin.z, 5.0f);
}

}  // namespace
}  // namespace tv::solver
