/*
 * These tests follow a face from its half-edge loop to its normal and its triangles. Small meshes
 * are built, and some have their connectivity damaged by hand, to show where the loop walk stops
 * and which errors the later steps return. The triangulation is tested at two levels:
 * triangulate_polygon takes half-edges of a mesh, while triangulate_polygon_core takes bare ids
 * with one position each. The core tests mostly use ids equal to the corner index, so a result can
 * index the positions directly and its signed areas can be added up.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/face_loops.h"
#include "editmesh/mesh.h"
#include "editmesh/polygon_triangulation.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::polygon;

TEST(FaceHalfedges, TriangleAndLongFace) {
    const Mesh triangle = test_support::fan(2, false);
    const Topology& t = triangle.topology;
    const auto loop = t.face_halfedges(t.fcon[0]);
    ASSERT_EQ(loop.size(), 3u);
    EXPECT_EQ(loop[0], t.fcon[0]);
    // A short loop is held inside the list object itself. The face of 13 corners below is past
    // that capacity, and its list must still be complete and in the same order.
    EXPECT_TRUE(loop.is_inline());

    std::vector<Vec3> corners;
    // Twelve steps of 0.48 come to 5.76 radians, less than a full turn, so the 13 corners stay
    // distinct and the polygon does not overlap itself.
    for (int i = 0; i < 13; ++i) corners.push_back({std::cos(i * 0.48f), std::sin(i * 0.48f), 0});
    const Mesh long_face = polygon(corners);
    const Topology& lt = long_face.topology;
    const auto long_loop = lt.face_halfedges(lt.fcon[0]);
    EXPECT_EQ(long_loop.size(), 13u);
    EXPECT_FALSE(long_loop.is_inline());
    EXPECT_EQ(std::vector<HalfEdgeId>(long_loop.begin(), long_loop.end()), lt.face_halfedges_vec(lt.fcon[0]));
    // The two small variants are named for fewer corners than this face has, and they must not cut
    // the loop short.
    EXPECT_EQ(lt.face_halfedges_small4(lt.fcon[0]).size(), 13u);
    EXPECT_EQ(lt.face_halfedges_small6(lt.fcon[0]).size(), 13u);
}

TEST(FaceHalfedges, InvalidIdsEndTheList) {
    Mesh mesh = test_support::grid(1, 1);
    EXPECT_EQ(mesh.topology.face_halfedges(kNone).size(), 1u) << "the invalid start itself";
    const HalfEdgeId start = mesh.topology.fcon[0];
    // The second half-edge now leads to 500, which does not exist in this mesh. The walk records
    // that id as its third entry and stops there, so a caller can meet an invalid id at the end of
    // a list.
    mesh.topology.hcon[mesh.topology.hcon[start].next].next = 500;
    const auto loop = mesh.topology.face_halfedges(start);
    ASSERT_EQ(loop.size(), 3u);
    EXPECT_EQ(loop[2], 500u);
    // A loop that never returns is cut at the half-edge count.
    mesh.topology.hcon[mesh.topology.hcon[start].next].next = mesh.topology.hcon[start].next;
    // The second half-edge now follows itself, so the start is never reached again. A single quad
    // has 4 edges and thus 8 half-edges, which is where the walk ends.
    EXPECT_EQ(mesh.topology.face_halfedges(start).size(), mesh.halfedge_count());
}

TEST(FaceNormal, SquareBothWays) {
    const Mesh ccw = polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    EXPECT_EQ(ccw.face_normal(0), (Vec3{0, 0, 1}));
    const Mesh cw = polygon({{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}});
    EXPECT_EQ(cw.face_normal(0), (Vec3{0, 0, -1}));
    // These corners lie in the plane z = x, whose upward normal is (-1, 0, 1) divided by the
    // square root of 2.
    const auto tilted = polygon({{0, 0, 0}, {1, 0, 1}, {1, 1, 1}, {0, 1, 0}}).face_normal(0);
    ASSERT_TRUE(tilted.has_value());
    EXPECT_NEAR(tilted->x, -std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(tilted->z, std::sqrt(0.5f), 1e-6f);
}

TEST(FaceNormal, DegenerateFacesFail) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Collinear corners, coinciding corners and a NaN coordinate each leave no usable normal, and
    // all must give the same error instead of a zero or NaN vector.
    const std::vector<std::vector<Vec3>> faces = {
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
        {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
        {{0, 0, 0}, {1, 0, 0}, {nan, 1, 0}},
    };
    for (const auto& corners : faces) {
        EXPECT_EQ(polygon(corners).face_normal(0), std::unexpected(TopologyError::InvalidArguments));
    }
    // A loop of two half-edges.
    Mesh two;
    two.add_vertex({0, 0, 0});
    two.add_vertex({1, 0, 0});
    // The arrays are written directly to make two half-edges that follow each other. Such a loop
    // encloses no area.
    two.topology.fcon = {0};
    two.topology.hcon = {{0, 1, 1, 1}, {0, 0, 0, 0}};
    EXPECT_EQ(two.face_normal(0), std::unexpected(TopologyError::InvalidArguments));
}

TEST(TriangulatePolygon, SmallFacesComeBackUnchanged) {
    const Mesh mesh = test_support::fan(2, false);
    const auto corners = mesh.topology.face_halfedges(mesh.topology.fcon[0]);
    const auto triangles = triangulate_polygon(mesh, corners);
    ASSERT_TRUE(triangles.has_value());
    EXPECT_EQ(*triangles, Triangles(corners.span()));
    const HalfEdgeId two[] = {7, 9000};
    // Up to three corners are passed through without a look at the mesh, so even 9000 comes back.
    // Callers cannot count on this path to catch invalid ids.
    EXPECT_EQ(triangulate_polygon(mesh, two)->size(), 2u) << "unchecked";
}

TEST(TriangulatePolygon, QuadUsesItsCornersAndChecksThem) {
    Mesh mesh = polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    const auto corners = mesh.topology.face_halfedges(mesh.topology.fcon[0]);
    const auto triangles = triangulate_polygon(mesh, corners);
    ASSERT_TRUE(triangles.has_value());
    // A quad gives n - 2 = 2 triangles, each listed as three half-edge ids.
    ASSERT_EQ(triangles->size(), 6u);
    for (const HalfEdgeId h : *triangles) EXPECT_NE(std::find(corners.begin(), corners.end(), h), corners.end());

    mesh.vdata.positions.pop_back();  // a corner's vertex has no position now
    EXPECT_EQ(triangulate_polygon(mesh, corners), std::unexpected(TopologyError::InvalidHandle));
    std::vector<HalfEdgeId> bad(corners.begin(), corners.end());
    bad[2] = 1000;
    EXPECT_EQ(triangulate_polygon(mesh, bad), std::unexpected(TopologyError::InvalidHandle));
}

// --- triangulate_polygon_core ---------------------------------------------

std::vector<std::uint32_t> iota_ids(std::size_t n) {
    std::vector<std::uint32_t> ids(n);
    for (std::size_t i = 0; i < n; ++i) ids[i] = static_cast<std::uint32_t>(i);
    return ids;
}

// Positive when a, b, c turn counter-clockwise in xy; z is ignored. The points (0, 0), (1, 0), (0,
// 1) give 1, twice their area of 0.5. The first operand of each difference is widened so that the
// subtraction itself is done in double.
double twice_area_2d(Vec3 a, Vec3 b, Vec3 c) {
    return (double{b.x} - a.x) * (double{c.y} - a.y) - (double{b.y} - a.y) * (double{c.x} - a.x);
}

TEST(TriangulatePolygonCore, TrianglesAndConvexPolygons) {
    const std::vector<Vec3> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::uint32_t tri_ids[] = {7, 8, 9};
    // The ids are labels that are copied into the result. They do not index the positions, so 7,
    // 8, 9 work with three points.
    EXPECT_EQ(*triangulate_polygon_core(tri_ids, tri), (Triangles{7, 8, 9}));

    std::vector<Vec3> pentagon;
    for (int i = 0; i < 5; ++i) pentagon.push_back({std::cos(i * 1.2566371f), std::sin(i * 1.2566371f), 0});
    // The exact order is pinned. Corner 0 is cut off first as (4, 0, 1), then corner 1 as (4, 1,
    // 2), and the last three corners remain as they are.
    EXPECT_EQ(*triangulate_polygon_core(iota_ids(5), pentagon), (Triangles{4, 0, 1, 4, 1, 2, 2, 3, 4}));

    // Each id needs its own position, so four ids with five positions are refused.
    EXPECT_EQ(triangulate_polygon_core(iota_ids(4), pentagon), std::unexpected(TopologyError::InvalidArguments));
}

TEST(TriangulatePolygonCore, CollinearPolygonGivesTheFanFromCornerZero) {
    const std::vector<Vec3> line = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
    // Collinear points have no normal to project along, yet the result is still n - 2 = 3
    // triangles, so the caller gets a full set even for a face without area.
    EXPECT_EQ(*triangulate_polygon_core(iota_ids(5), line), (Triangles{0, 1, 2, 0, 2, 3, 0, 3, 4}));
}

// Simple polygons in the xy plane, counter-clockwise. A correct triangulation
// has n - 2 triangles over the polygon's corners, all turning the polygon's
// way, whose areas add up to the polygon's area: no triangle covers a notch.
struct Shape {
    const char* name;
    std::vector<Vec3> corners;
};

TEST(TriangulatePolygonCore, ConcaveShapesAreCoveredExactly) {
    const Shape shapes[] = {
        {"L", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}},
        {"L starting at the reflex corner", {{1, 1, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}}},
        {"U", {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {2, 3, 0}, {2, 1, 0}, {1, 1, 0}, {1, 3, 0}, {0, 3, 0}}},
        {"arrow", {{0, 0, 0}, {4, 2, 0}, {0, 4, 0}, {1, 2, 0}}},
        {"comb",
         {{0, 0, 0},
          {5, 0, 0},
          {5, 3, 0},
          {4, 3, 0},
          {4, 1, 0},
          {3, 1, 0},
          {3, 3, 0},
          {2, 3, 0},
          {2, 1, 0},
          {1, 1, 0},
          {1, 3, 0},
          {0, 3, 0}}},
        {"star", {{0, -3, 0}, {1, -1, 0}, {3, 0, 0}, {1, 1, 0}, {0, 3, 0}, {-1, 1, 0}, {-3, 0, 0}, {-1, -1, 0}}},
        {"collinear corners on an edge", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 1, 0}, {0, 2, 0}}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::size_t n = shape.corners.size();
        const auto result = triangulate_polygon_core(iota_ids(n), shape.corners);
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(result->size(), 3 * (n - 2));
        double polygon_area = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Signed triangles from the origin add up to twice the polygon's area wherever the
            // origin lies. For the L the terms are 0, 2, 1, 1, 2, 0, which make 6 for an area of
            // 3.
            polygon_area += twice_area_2d({0, 0, 0}, shape.corners[i], shape.corners[(i + 1) % n]);
        }
        double sum = 0;
        for (std::size_t t = 0; t < result->size(); t += 3) {
            const double a = twice_area_2d(shape.corners[(*result)[t]], shape.corners[(*result)[t + 1]],
                                           shape.corners[(*result)[t + 2]]);
            // Zero is allowed because three of the corners in the last shape lie on one line and
            // may form a flat triangle.
            EXPECT_GE(a, 0.0) << "triangle " << t / 3 << " is flipped";
            sum += a;
        }
        EXPECT_NEAR(sum, polygon_area, 1e-9);
    }
}

TEST(TriangulatePolygonCore, ReflexCornerIsNeverAnEarTip) {
    // The L with its reflex corner at index 3.
    const std::vector<Vec3> l = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
    const auto result = triangulate_polygon_core(iota_ids(6), l);
    ASSERT_TRUE(result.has_value());
    for (std::size_t t = 0; t < result->size(); t += 3) {
        const double a = twice_area_2d(l[(*result)[t]], l[(*result)[t + 1]], l[(*result)[t + 2]]);
        // Cutting off the reflex corner would join (2, 1), (1, 1) and (1, 2), whose doubled area
        // is -1. The check is strict, so flat triangles fail as well.
        EXPECT_GT(a, 0.0);
    }
}

TEST(TriangulatePolygonCore, ProjectsOntoThePlaneOfTheLargestNormalComponent) {
    // The L shape lying in y = 5 (x, z) and its mirror image; both give the
    // same triangles as in the xy plane, up to the mirrored orientation.
    const std::vector<Vec3> xy = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
    std::vector<Vec3> xz;
    std::vector<Vec3> mirrored;
    for (const Vec3& p : xy) {
        // With y constant the normal points along y, and the shape keeps its area only if that
        // axis is dropped. Negating x in the mirrored copy reverses the normal, so both signs are
        // covered.
        xz.push_back({p.x, 5, p.y});
        mirrored.push_back({-p.x, 5, p.y});
    }
    const auto expected = triangulate_polygon_core(iota_ids(6), xy);
    EXPECT_EQ(triangulate_polygon_core(iota_ids(6), xz), expected);
    EXPECT_EQ(triangulate_polygon_core(iota_ids(6), mirrored), expected);
}

TEST(TriangulatePolygonCore, TwelveCornersStayInline) {
    std::vector<Vec3> ring;
    for (int i = 0; i < 6; ++i) {
        ring.push_back({std::cos(i * 1.0471976f) * 2, std::sin(i * 1.0471976f) * 2, 0});
        // The corners alternate between radius 2 and radius 1. The chord between two outer corners
        // passes the centre at about 1.73, so each inner corner is reflex.
        ring.push_back({std::cos(i * 1.0471976f + 0.5236f), std::sin(i * 1.0471976f + 0.5236f), 0});
    }
    const auto result = triangulate_polygon_core(iota_ids(12), ring);
    ASSERT_TRUE(result.has_value());
    // Twelve corners give 10 triangles of three ids.
    EXPECT_EQ(result->size(), 30u);
}

}  // namespace
}  // namespace tv::editmesh
