// The edit-mesh queries of the build and edit tools.

#include <gtest/gtest.h>

#include "document/update/camera_math.h"
#include "support/mesh_builders.h"
#include "tools/internal/picking.h"
#include "tools/internal/screen_queries.h"
#include "tools/support/tool_harness.h"

namespace tv::tools {
namespace {

using base::Vec2;
using base::Vec3;
using harness::ToolHarness;
using Kind = PickElement::Kind;

// Projects with a 1280 x 720 viewport and the pick matrix of the view cache itself, so the tests
// can aim at world points instead of fixed pixel numbers. view.pick must be set.
Vec2 screen_queries_pixel(const view::ViewCache& view, Vec3 p) {
    const auto at = document::project_to_pixel(p, 1280, 720, view.pick->view_projection);
    return {at.x, at.y};
}

TEST(ScreenQueries, ABuildPointIsAHitButNotAVertex) {
    ToolHarness h;
    // A build point in front of the cube's nearest corner, between it and the
    // camera: its screen point is nearer the pointer than the corner's.
    h.object().editmesh.build_points.push_back({1.2f, 1.2f, 1.0f});
    // The build point was pushed straight into the model, so the refresh has to come before the
    // view cache is taken.
    h.refresh();
    const auto view = h.view_cache();
    const Vec2 at = screen_queries_pixel(*view, {1.2f, 1.2f, 1.0f});
    const auto hit = pick_editmesh_hit(*view, h.model(), 0, at.x, at.y);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->kind, Kind::BuildPoint);
    EXPECT_EQ(hit->build_point, 0u);
    EXPECT_FALSE(vertex_within_radius(*view, h.model(), 0, at.x, at.y, 1.0f));
    const Vec2 corner = screen_queries_pixel(*view, {1.0f, 1.0f, 1.0f});
    // The counterpart of the check above: with the same one pixel radius the query does find a
    // real corner, so the miss at the build point comes from what lies there and not from the
    // radius.
    EXPECT_TRUE(vertex_within_radius(*view, h.model(), 0, corner.x, corner.y, 1.0f));
    EXPECT_EQ(element_screen_position(*view, h.object(), 0, *hit)->x, at.x);
    // The element was picked in object 0. The same object passed with index 1 must give no
    // position rather than that of its own build point 0.
    EXPECT_EQ(element_screen_position(*view, h.object(), 1, *hit), std::nullopt) << "another object's element";
}

TEST(ScreenQueries, NearestScreenPointsAreSortedAndNotCutAtTheFirstRing) {
    // Cells are about 10 pixels wide; (100, 5), (101, 5), (102, 5), (108, 5)
    // share the query's cell, (111, 5) lies in the next one but is nearer
    // than two of them.
    const std::vector<Vec2> points = {{0, 0}, {320, 320}, {100, 5}, {101, 5}, {102, 5}, {108, 5}, {111, 5}};
    const view::ScreenPointGrid grid = view::ScreenPointGrid::build(points);
    // Distances from (109, 5) are 1 for point 5, 2 for point 6 and 7 for point 4. Stopping at the
    // query's own cell would return 5, 4, 3 and miss point 6.
    const auto three = nearest_screen_points(grid, points, 109, 5, 3);
    EXPECT_EQ(std::vector<std::uint64_t>(three.begin(), three.end()), (std::vector<std::uint64_t>{5, 6, 4}));
    // Asking for more points than exist returns the seven there are.
    const auto all = nearest_screen_points(grid, points, 109, 5, 20);
    EXPECT_EQ(all.size(), points.size());
    // The grid was built over seven points but the span holds two. Such a mismatch must give an
    // empty result, even though point 0 lies exactly at the query.
    EXPECT_TRUE(nearest_screen_points(grid, std::span(points).first(2), 0, 0, 3).empty());
}

TEST(ScreenQueries, BoundaryVertexAndEdgeOfAnOpenGrid) {
    ToolHarness h;
    // A 2 x 2 grid of unit quads in the plane z = 0, seen from above.
    h.show_flat(test_support::grid(2, 2), {1.0f, 1.0f, 4.0f});
    const auto view = h.view_cache();
    const editmesh::Mesh& mesh = h.object().editmesh.source_mesh;

    // Vertex 4, the centre, is interior; vertex 3 at (0, 1) on the boundary.
    const Vec2 centre = screen_queries_pixel(*view, {1.0f, 1.0f, 0.0f});
    // The pointer is exactly on vertex 4, which must not count, and the boundary vertices are more
    // than 5 pixels away.
    EXPECT_EQ(nearest_boundary_vertex(*view, h.model(), 0, centre.x, centre.y, 5.0f), std::nullopt);
    const Vec2 side = screen_queries_pixel(*view, {0.0f, 1.0f, 0.0f});
    EXPECT_EQ(nearest_boundary_vertex(*view, h.model(), 0, side.x + 2.0f, side.y, 5.0f), 3u);

    // Inside face 0 near its left side: that side's boundary half-edge.
    const Vec2 near_left = screen_queries_pixel(*view, {0.1f, 0.5f, 0.0f});
    // The point is 0.1 from the left side and 0.5 from the bottom one; the other two sides of face
    // 0 are interior. The wide radius leaves the choice to distance alone.
    const auto left = nearest_boundary_edge(*view, h.model(), 0, near_left.x, near_left.y, 400.0f);
    ASSERT_TRUE(left);
    EXPECT_TRUE(mesh.topology.halfedge_is_boundary(*left));
    const auto ends = edge_endpoints(false, h.object(), *left);
    ASSERT_TRUE(ends);
    // Both ends at x = 0 single out the left side, since the bottom side has an end at x = 1.
    EXPECT_EQ(ends->first.x, 0.0f);
    EXPECT_EQ(ends->second.x, 0.0f);
}

TEST(ScreenQueries, AFaceWithoutBoundaryLooksAtItsNeighbours) {
    ToolHarness h;
    // The centre quad (face 4) of a 3 x 3 grid has no boundary edge; each of
    // its four neighbours has one at the same distance from its centre.
    h.show_flat(test_support::grid(3, 3), {1.5f, 1.5f, 6.0f});
    const auto view = h.view_cache();
    const editmesh::Topology& topology = h.object().editmesh.source_mesh.topology;
    const Vec2 centre = screen_queries_pixel(*view, {1.5f, 1.5f, 0.0f});
    const auto found = nearest_boundary_edge(*view, h.model(), 0, centre.x, centre.y, 2000.0f);
    ASSERT_TRUE(found);
    EXPECT_TRUE(topology.halfedge_is_boundary(*found));
    // It is the nearest of the neighbours' boundary edges on the screen.
    const editmesh::FaceId beside = topology.hcon[editmesh::twin(*found)].face;
    // A boundary half-edge has no face of its own, so the face comes from its twin. Faces 0, 2, 6
    // and 8 have boundary edges too, but touch the centre quad only at a corner.
    EXPECT_TRUE(beside == 1 || beside == 3 || beside == 5 || beside == 7) << beside;
    const auto screen_distance = [&](editmesh::HalfEdgeId boundary) {
        const auto ends = project_edge_to_screen(*view, h.object(), editmesh::twin(boundary));
        return distance_to_segment(centre, ends->first, ends->second);
    };
    for (editmesh::HalfEdgeId b = 0; b < topology.halfedge_count(); ++b) {
        if (!topology.halfedge_is_boundary(b)) continue;
        const editmesh::FaceId f = topology.hcon[editmesh::twin(b)].face;
        if (f == 1 || f == 3 || f == 5 || f == 7) {
            // The four candidates are equally far in the plane, so rounding may decide which one
            // wins. The test therefore asks only that none is nearer, not for a particular face.
            EXPECT_LE(screen_distance(*found), screen_distance(b));
        }
    }
    EXPECT_EQ(nearest_boundary_edge(*view, h.model(), 0, centre.x, centre.y, 5.0f), std::nullopt);
}

TEST(ScreenQueries, PolygonAreaOwnershipAndConvexity) {
    ToolHarness h;
    h.show_flat(test_support::grid(1, 1), {0.5f, 0.5f, 4.0f});
    // Points 0 to 3 are the corners of the mesh's only quad, 4 and 5 lie to its right, 6 is its
    // centre and 7 the middle of its bottom side. The polygons below name their corners by these
    // indices.
    h.object().editmesh.build_points = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f},
                                        {0.0f, 1.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {3.0f, 1.0f, 0.0f},
                                        {0.5f, 0.5f, 0.0f}, {0.5f, 0.0f, 0.0f}};
    h.refresh();
    const auto view = h.view_cache();
    const auto corners = [](std::initializer_list<std::uint64_t> points) {
        std::vector<PickElement> out;
        for (const std::uint64_t p : points) out.push_back({.kind = Kind::BuildPoint, .build_point = p});
        return out;
    };
    const auto square = corners({0, 1, 2, 3});
    const Vec2 a = screen_queries_pixel(*view, {0, 0, 0}), c = screen_queries_pixel(*view, {1, 1, 0});
    // Seen straight on, the unit square projects to an upright rectangle, so two opposite corners
    // give its area.
    EXPECT_NEAR(polygon_screen_area(*view, h.object(), 0, square), std::fabs((c.x - a.x) * (c.y - a.y)), 1.0f);
    EXPECT_EQ(polygon_screen_area(*view, h.object(), 1, square), 0.0f) << "corners of another object";
    EXPECT_GT(polygon_owned_fraction(*view, h.object(), 0, square), 0.95f) << "the quad covers the square";
    // This triangle, (1, 0), (2, 0), (3, 1), meets the quad only at the corner (1, 0).
    EXPECT_EQ(polygon_owned_fraction(*view, h.object(), 0, corners({1, 4, 5})), 0.0f) << "beside the mesh";

    struct Case {
        const char* name;
        std::vector<PickElement> polygon;
        bool concave;
    };
    const std::vector<Case> cases = {
        {"a square", square, false},
        {"a dart", corners({0, 1, 6, 3}) /* (0.5, 0.5) pushed in from the corner (1, 1) */, false},
        {"a straight corner", corners({0, 7, 1, 2, 3}), false},
        {"a triangle", corners({0, 1, 2}), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // In the dart, (0.5, 0.5) lies exactly on the line from (1, 0) to (0, 1), so that corner
        // is straight, as is (0.5, 0) on the bottom side. A straight corner does not make a
        // polygon concave.
        EXPECT_EQ(polygon_is_concave(*view, h.object(), 0, k.polygon), k.concave);
    }
    // With (1, 1) kept before it, (0.5, 0.5) becomes a true notch: the outline turns the opposite
    // way there from its other corners.
    EXPECT_TRUE(polygon_is_concave(*view, h.object(), 0, corners({0, 1, 2, 6, 3})));
}

TEST(ScreenQueries, StrokeTests) {
    struct Case {
        const char* name;
        std::vector<Vec2> stroke;
        bool crosses;
        bool no_straight_joint;
    };
    const std::vector<Case> cases = {
        {"an open zigzag", {{0, 0}, {10, 10}, {20, 0}, {30, 10}}, false, true},
        {"a loop", {{0, 0}, {10, 0}, {10, 10}, {5, -5}}, true, true},
        {"three points never cross", {{0, 0}, {10, 0}, {0, 0}}, false, false},
        {"a straight joint", {{0, 0}, {10, 0}, {20, 0.1f}}, false, false},
        {"doubling back to the start", {{0, 0}, {10, 0}, {0, 0}, {0, 10}}, true, false},
        {"two points", {{0, 0}, {1, 1}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The loop's last segment cuts its first at about (6.7, 0). In the stroke that doubles
        // back, the last segment merely starts on the first one, and that touch counts as
        // crossing. Neighbouring segments share a joint, which does not count.
        EXPECT_EQ(stroke_self_intersects(c.stroke), c.crosses);
        // A joint is straight when the stroke runs on almost unturned (0.1 up over 10 along) and
        // also when it reverses completely. Two points have no joint, so the answer is true.
        EXPECT_EQ(stroke_has_no_straight_joint(c.stroke), c.no_straight_joint);
    }
}

TEST(ScreenQueries, ClampedProjectionStaysInTheViewport) {
    const document::Camera camera = harness::camera_looking_at_origin({0.0f, 0.0f, 5.0f});
    // Pixels run from 0 to size - 1, so the middle of 101 x 51 is (50, 25) and the clamp further
    // down stops at x = 100.
    const Vec2 centre = project_point_clamped(camera, 101, 51, {0, 0, 0});
    EXPECT_FLOAT_EQ(centre.x, 50.0f);
    EXPECT_FLOAT_EQ(centre.y, 25.0f);
    const Vec2 far_right = project_point_clamped(camera, 101, 51, {100, 0, 0});
    EXPECT_EQ(far_right.x, 100.0f);
    EXPECT_EQ(project_point_clamped(camera, 1, 51, {100, 0, 0}).x, 0.0f) << "one pixel wide";
    // A width of zero leaves no column to clamp to and x comes back as NaN, which needs isnan
    // because NaN compares unequal even to itself.
    EXPECT_TRUE(std::isnan(project_point_clamped(camera, 0, 51, {0, 0, 0}).x));
}

TEST(ScreenQueries, UvEdgeSegmentsGiveBothSidesOfASeam) {
    editmesh::Mesh mesh = test_support::grid(2, 1);
    const editmesh::EdgeId inner = test_support::edge(mesh, 1, 4);
    const editmesh::EdgeId border = test_support::edge(mesh, 0, 1);
    mesh.edata.flags[inner] |= editmesh::kEdgeSeam;
    mesh.edata.flags[border] |= editmesh::kEdgeSeam;
    const std::vector<std::uint32_t> ids = uv_edge_segments(mesh, false);
    // Seven edges and two seams give 18 ids, or nine pairs. Only eight half-edges have a face, so
    // the border seam's single one is listed twice.
    EXPECT_EQ(ids.size(), 2u * mesh.edge_count() + 4u) << "two more ids per seam";
    // Every pair is (prev(h), h) of a half-edge with a face.
    for (std::size_t i = 0; i < ids.size(); i += 2) {
        // A UV belongs to a half-edge and sits at the vertex it points to, so prev(h) and h are
        // the two ends of the edge within one face's UVs.
        EXPECT_EQ(mesh.topology.hcon[ids[i + 1]].prev, ids[i]);
        EXPECT_FALSE(mesh.topology.halfedge_is_boundary(ids[i + 1]));
    }
    // Hiding face 0 drops the edges only it shows.
    mesh.fdata.flags[0] |= editmesh::kFaceHidden;
    // This leaves 10 ids: two for each of the three edges only face 1 has, and four for the inner
    // seam, which face 1 still shows.
    EXPECT_EQ(uv_edge_segments(mesh, true).size(), ids.size() - 3u * 2u - 2u) << "three edges, one a seam";
}

// The marker is the square's whole outline: one closed line round its four
// corners, not the corner pairs as separate dashes.
TEST(ScreenQueries, SquareMarkerIsTheOutlineOfAFifteenPixelSquare) {
    view::CustomDraw draw;
    draw_square_marker(draw, 0xff0000ffu, 10.0f, 20.0f);
    ASSERT_EQ(draw.viewport_commands().size(), 1u);
    EXPECT_EQ(draw.viewport_commands()[0].draw_mode, static_cast<std::uint32_t>(view::DrawMode::Loop));
    // Half the side is 7.5, so x runs from 10 - 7.5 to 10 + 7.5. The corners must follow the
    // outline in order, because the loop joins each to the next and the last to the first.
    EXPECT_EQ(draw.viewport_vertices(),
              (std::vector<Vec2>{{2.5f, 12.5f}, {17.5f, 12.5f}, {17.5f, 27.5f}, {2.5f, 27.5f}}));
}

}  // namespace
}  // namespace tv::tools
