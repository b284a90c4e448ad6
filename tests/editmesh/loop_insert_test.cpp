#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::expect_valid;
using test_support::face_vertices;
using test_support::halfedge;

Vec3 at_angle(std::uint32_t i, std::uint32_t n, float z) {
    const double angle = 2.0 * std::numbers::pi * i / n;
    return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), z};
}

// One face over n vertices on the unit circle.
Mesh polygon_mesh(std::uint32_t n) {
    std::vector<Vec3> points;
    for (std::uint32_t i = 0; i < n; ++i) points.push_back(at_angle(i, n, 0.0f));
    return test_support::polygon(points);
}

// A sphere of `lunes` quads between the poles 0 (north) and 1 (south), each
// (N, e(i), S, e(i + 1)) over the equator vertices 2 ... With an odd number
// of lunes the one quad ring crosses every quad twice.
Mesh hosohedron(std::uint32_t lunes) {
    Mesh mesh;
    mesh.add_vertex({0, 0, 1});
    mesh.add_vertex({0, 0, -1});
    for (std::uint32_t i = 0; i < lunes; ++i) mesh.add_vertex(at_angle(i, lunes, 0.0f));
    for (std::uint32_t i = 0; i < lunes; ++i) test_support::must_add(mesh, {0, 2 + i, 1, 2 + (i + 1) % lunes});
    return mesh;
}

// Every face cut into quads at its centre and edge midpoints.
Mesh split_into_quads(const Mesh& source) {
    Mesh mesh;
    for (const Vec3 p : source.vdata.positions) mesh.add_vertex(p);
    std::map<std::pair<VertexId, VertexId>, VertexId> midpoints;
    const auto midpoint = [&](VertexId a, VertexId b) {
        const std::pair<VertexId, VertexId> key = std::minmax(a, b);
        if (const auto found = midpoints.find(key); found != midpoints.end()) return found->second;
        const VertexId m = mesh.add_vertex((source.vdata.positions[a] + source.vdata.positions[b]) * 0.5f);
        midpoints.emplace(key, m);
        return m;
    };
    for (FaceId f = 0; f < source.face_count(); ++f) {
        const std::vector<VertexId> c = face_vertices(source, f);
        Vec3 sum;
        for (const VertexId v : c) sum = sum + source.vdata.positions[v];
        const VertexId centre = mesh.add_vertex(sum * (1.0f / static_cast<float>(c.size())));
        for (std::size_t i = 0; i < c.size(); ++i) {
            const VertexId prev = c[(i + c.size() - 1) % c.size()];
            const VertexId next = c[(i + 1) % c.size()];
            test_support::must_add(mesh, {c[i], midpoint(c[i], next), centre, midpoint(prev, c[i])});
        }
    }
    return mesh;
}

// Corner data that are linear functions of the corner's position; splits
// and cuts that interpolate correctly keep them so.
Vec2 uv_of(Vec3 p) { return {0.5f * p.x + 0.25f * p.z, p.y - 0.5f * p.z}; }
Vec2 normal_of(Vec3 p) { return {p.z, p.x + p.y}; }

void paint_linear_corner_data(Mesh& mesh) {
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        const Vec3 p = mesh.vdata.positions[mesh.topology.hcon[h].vertex];
        mesh.hdata.uvs[h] = uv_of(p);
        mesh.hdata.normal[h] = normal_of(p);
    }
}

void expect_linear_corner_data(const Mesh& mesh) {
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        const HalfEdge& r = mesh.topology.hcon[h];
        if (r.face == kNone) continue;
        const Vec3 p = mesh.vdata.positions[r.vertex];
        SCOPED_TRACE(::testing::Message() << "corner " << h << " at vertex " << r.vertex);
        EXPECT_NEAR(mesh.hdata.uvs[h].x, uv_of(p).x, 1e-5f);
        EXPECT_NEAR(mesh.hdata.uvs[h].y, uv_of(p).y, 1e-5f);
        EXPECT_NEAR(mesh.hdata.normal[h].x, normal_of(p).x, 1e-5f);
        EXPECT_NEAR(mesh.hdata.normal[h].y, normal_of(p).y, 1e-5f);
    }
}

bool near(Vec3 a, Vec3 b) {
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
}

// --- Topology::next_ring_halfedge -------------------------------------------------

TEST(NextRingHalfedge, CrossesQuadsAndEndsElsewhere) {
    //   4 --- 5 --- 6 --- 7
    //   |  0  |  1  |  2  |
    //   0 --- 1 --- 2 --- 3
    const Mesh strip = test_support::grid(3, 1);
    const Topology& t = strip.topology;
    EXPECT_EQ(t.next_ring_halfedge(halfedge(strip, 2, 6)), halfedge(strip, 1, 5));
    EXPECT_EQ(t.next_ring_halfedge(halfedge(strip, 1, 5)), halfedge(strip, 0, 4)) << "onto the boundary";
    EXPECT_EQ(t.next_ring_halfedge(halfedge(strip, 0, 4)), kNone) << "a boundary half-edge ends the ring";
    EXPECT_EQ(t.next_ring_halfedge(halfedge(strip, 1, 2)), halfedge(strip, 5, 6)) << "across the strip";
    EXPECT_EQ(t.next_ring_halfedge(t.halfedge_count()), std::unexpected(TopologyError::InvalidHandle));

    const Mesh triangles = test_support::fan(4, true);
    EXPECT_EQ(triangles.topology.next_ring_halfedge(0), kNone);

    // Face walks give up after 999 steps.
    const Mesh big = polygon_mesh(999);
    EXPECT_EQ(big.topology.next_ring_halfedge(big.topology.fcon[0]), kNone);
    const Mesh too_big = polygon_mesh(1000);
    EXPECT_EQ(too_big.topology.next_ring_halfedge(too_big.topology.fcon[0]),
              std::unexpected(TopologyError::Corruption));
}

// --- Mesh::insert_edge_loop: open rings -------------------------------------------

TEST(InsertEdgeLoop, StripOfThreeQuadsIsCutAtTFromTheOrigin) {
    struct Row {
        const char* name;
        VertexId from;
        VertexId to;
        float t;
        float height;  // y of the new vertices
    };
    const Row rows[] = {
        {"upwards, t = 0.25", 1, 5, 0.25f, 0.25f},
        {"downwards, t = 0.25", 5, 1, 0.25f, 0.75f},
        {"upwards, t = 0.5", 1, 5, 0.5f, 0.5f},
        {"boundary half-edge whose twin is in a quad", 0, 4, 0.25f, 0.25f},
        {"t = 0 puts the vertices on the origin side", 6, 2, 0.0f, 1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = test_support::grid(3, 1);
        paint_linear_corner_data(mesh);
        ASSERT_TRUE(mesh.insert_edge_loop(halfedge(mesh, row.from, row.to), row.t).has_value());
        expect_valid(mesh);
        EXPECT_EQ(mesh.vertex_count(), 12u);
        EXPECT_EQ(mesh.edge_count(), 10u + 4 + 3);
        EXPECT_EQ(mesh.face_count(), 6u);
        for (VertexId v = 8; v < 12; ++v) EXPECT_FLOAT_EQ(mesh.vdata.positions[v].y, row.height) << v;
        // The old faces keep the halves on the origin side.
        const bool origin_below = mesh.vdata.positions[row.from].y < mesh.vdata.positions[row.to].y;
        for (FaceId f = 0; f < 6; ++f) {
            const bool is_old = f < 3;
            for (const VertexId v : face_vertices(mesh, f)) {
                const float y = mesh.vdata.positions[v].y;
                if (is_old == origin_below) {
                    EXPECT_LE(y, row.height) << "face " << f;
                } else {
                    EXPECT_GE(y, row.height) << "face " << f;
                }
            }
            EXPECT_EQ(face_vertices(mesh, f).size(), 4u);
        }
        expect_linear_corner_data(mesh);
    }
}

TEST(InsertEdgeLoop, NewElementsAreAppendedInRingOrder) {
    // The ring through 1 -> 5 starts at its back end, the edge 3-7.
    Mesh mesh = test_support::grid(3, 1);
    ASSERT_TRUE(mesh.insert_edge_loop(halfedge(mesh, 1, 5), 0.5f).has_value());
    for (VertexId k = 0; k < 4; ++k) {
        EXPECT_TRUE(near(mesh.vdata.positions[8 + k], {3.0f - static_cast<float>(k), 0.5f, 0.0f})) << k;
    }
    // Edge 10 is the first split; then per ring edge its split and the
    // diagonal behind it, with the new face.
    const std::pair<VertexId, VertexId> diagonals[] = {{8, 9}, {9, 10}, {10, 11}};
    for (std::uint32_t k = 0; k < 3; ++k) {
        const EdgeId e = 12 + 2 * k;
        const HalfEdge& r = mesh.topology.hcon[2 * e];
        const std::pair<VertexId, VertexId> ends = std::minmax(r.vertex, mesh.topology.hcon[2 * e + 1].vertex);
        EXPECT_EQ(ends, diagonals[k]) << e;
        // Face 3 + k is the upper half of quad 2 - k.
        for (const VertexId v : face_vertices(mesh, 3 + k)) {
            const Vec3 p = mesh.vdata.positions[v];
            EXPECT_GE(p.y, 0.5f);
            EXPECT_GE(p.x, 2.0f - static_cast<float>(k));
            EXPECT_LE(p.x, 3.0f - static_cast<float>(k));
        }
    }
}

TEST(InsertEdgeLoop, CarriesVertexEdgeAndFaceData) {
    Mesh mesh = test_support::grid(3, 1);
    for (VertexId v = 0; v < 8; ++v) mesh.vdata.cage_offsets[v] = 4.0f * mesh.vdata.positions[v].y;
    mesh.vdata.flags[5] = kVertexSelected | 0x80;
    const EdgeId seam = *mesh.topology.find_edge(1, 5);
    mesh.edata.flags[seam] = kEdgeSeam | kEdgeSelected;
    mesh.fdata.flags[1] = kFaceSelected;
    mesh.fdata.loop_tags[1] = 0x0201;
    mesh.fdata.uv_islands[1] = 3;
    // The corner of face 1 at vertex 5 is selected in the UV view.
    const HalfEdgeId corner = mesh.topology.hcon[halfedge(mesh, 5, 1)].prev;
    ASSERT_EQ(mesh.topology.hcon[corner].vertex, 5u);
    mesh.hdata.flags[corner] = kCornerSelected;

    ASSERT_TRUE(mesh.insert_edge_loop(halfedge(mesh, 1, 5), 0.25f).has_value());
    expect_valid(mesh);
    for (VertexId v = 8; v < 12; ++v) {
        EXPECT_FLOAT_EQ(mesh.vdata.cage_offsets[v], 1.0f) << v;
        const bool on_the_seam = near(mesh.vdata.positions[v], {1.0f, 0.25f, 0.0f});
        // Selected when an end is; other bits are not taken from the ends.
        EXPECT_EQ(mesh.vdata.flags[v], on_the_seam ? kVertexSelected : 0) << v;
        if (!on_the_seam) continue;
        // Both halves of the split seam stay seams; the cuts across are plain.
        for (const VertexId end : {VertexId{1}, VertexId{5}}) {
            EXPECT_EQ(mesh.edata.flags[*mesh.topology.find_edge(v, end)], kEdgeSeam | kEdgeSelected);
        }
        for (const VertexId across : {VertexId{9}, VertexId{11}}) {
            const auto e = mesh.topology.find_edge(v, across);
            ASSERT_TRUE(e.has_value()) << across;
            EXPECT_EQ(mesh.edata.flags[*e], 0) << across;
        }
        // t = 0.25 < 0.5: the new corners at v take the selection of the
        // corner at the origin end (vertex 1), which is not selected.
        for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
            if (mesh.topology.hcon[h].vertex == v && mesh.topology.hcon[h].face != kNone) {
                EXPECT_EQ(mesh.hdata.flags[h], 0) << h;
            }
        }
    }
    // Both halves of face 1 carry its data.
    std::uint32_t halves = 0;
    for (FaceId f = 0; f < mesh.face_count(); ++f) {
        if (mesh.fdata.flags[f] != kFaceSelected) continue;
        ++halves;
        EXPECT_EQ(mesh.fdata.loop_tags[f], 0x0201);
        EXPECT_EQ(mesh.fdata.uv_islands[f], 3);
    }
    EXPECT_EQ(halves, 2u);
}

TEST(InsertEdgeLoop, RingEndingAtATriangleSplitsItsEdgeToo) {
    //   3 --- 4 --- 5
    //   |  0  |  1  |  > 6     triangle (2, 6, 5)
    //   0 --- 1 --- 2
    Mesh mesh = test_support::grid(2, 1);
    mesh.add_vertex({3.0f, 0.5f, 0.0f});
    const FaceId triangle = test_support::must_add(mesh, {2, 6, 5});
    ASSERT_TRUE(mesh.insert_edge_loop(halfedge(mesh, 1, 4), 0.5f).has_value());
    expect_valid(mesh);
    EXPECT_EQ(mesh.vertex_count(), 7u + 3);
    EXPECT_EQ(mesh.face_count(), 3u + 2);
    EXPECT_EQ(face_vertices(mesh, triangle).size(), 4u) << "the triangle gained the vertex on 2-5";
}

TEST(InsertEdgeLoop, OneQuadBetweenTwoSidesOfOneFaceGetsOneCut) {
    // Quad (0, 1, 2, 3) whose sides 0-1 and 2-3 both border the hexagon
    // (1, 0, 4, 3, 2, 5). The ring ends on the hexagon at both sides, and the
    // hexagon holds both new vertices; they are joined across the quad
    // already, so the loop is complete without a second edge between them.
    Mesh mesh;
    for (const Vec3 p :
         {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}, Vec3{-1, 0.5f, -1}, Vec3{2, 0.5f, -1}}) {
        mesh.add_vertex(p);
    }
    test_support::must_add(mesh, {0, 1, 2, 3});
    test_support::must_add(mesh, {1, 0, 4, 3, 2, 5});
    ASSERT_TRUE(mesh.topology.validate().has_value());
    ASSERT_TRUE(mesh.insert_edge_loop(halfedge(mesh, 0, 1), 0.5f).has_value());
    expect_valid(mesh);
    EXPECT_EQ(mesh.vertex_count(), 8u);
    EXPECT_EQ(mesh.edge_count(), 8u + 3);
    EXPECT_EQ(mesh.face_count(), 3u);
    EXPECT_EQ(face_vertices(mesh, 1).size(), 8u);
}

// --- Mesh::insert_edge_loop: closed rings -----------------------------------------

TEST(InsertEdgeLoop, ClosedRingAroundACylinder) {
    for (const float t : {0.5f, 0.25f}) {
        SCOPED_TRACE(t);
        Mesh mesh = test_support::cylinder(8, 1);
        paint_linear_corner_data(mesh);
        // Upwards along the side between quads 0 and 1.
        ASSERT_TRUE(mesh.insert_edge_loop(halfedge(mesh, 1, 9), t).has_value());
        expect_valid(mesh);
        EXPECT_EQ(mesh.vertex_count(), 16u + 8);
        EXPECT_EQ(mesh.edge_count(), 24u + 8 + 8);
        EXPECT_EQ(mesh.face_count(), 16u);
        for (VertexId v = 16; v < 24; ++v) EXPECT_FLOAT_EQ(mesh.vdata.positions[v].z, t) << v;
        for (FaceId f = 0; f < mesh.face_count(); ++f) {
            EXPECT_EQ(face_vertices(mesh, f).size(), 4u) << f;
            // Old faces keep the lower halves.
            for (const VertexId v : face_vertices(mesh, f)) {
                const float z = mesh.vdata.positions[v].z;
                if (f < 8) {
                    EXPECT_LE(z, t);
                } else {
                    EXPECT_GE(z, t);
                }
            }
        }
        expect_linear_corner_data(mesh);
    }
}

TEST(InsertEdgeLoop, RingThatCrossesItselfIsCutThroughItsCrossings) {
    // The three-lune sphere cut into quads: every ring has twelve edges and
    // passes twice through three of its quads, once along each pair of
    // sides. The loop crosses itself there, splitting its own first cut.
    const Mesh source = split_into_quads(hosohedron(3));
    ASSERT_TRUE(source.topology.validate().has_value());
    for (const HalfEdgeId a : {0u, 1u, 7u}) {
        SCOPED_TRACE(a);
        Mesh mesh = source.clone();
        paint_linear_corner_data(mesh);
        ASSERT_TRUE(mesh.insert_edge_loop(a, 0.5f).has_value());
        expect_valid(mesh);
        EXPECT_EQ(mesh.vertex_count(), source.vertex_count() + 12 + 3);
        EXPECT_EQ(mesh.face_count(), source.face_count() + 15);
        EXPECT_EQ(mesh.edge_count(), source.edge_count() + 30);
        for (FaceId f = 0; f < mesh.face_count(); ++f) EXPECT_EQ(face_vertices(mesh, f).size(), 4u) << f;
        expect_linear_corner_data(mesh);
    }
}

TEST(InsertEdgeLoop, RingThatCrossesItselfOftenMayNeedMoreStepsThanEdges) {
    // A six-lune sphere after a loop, one lune triangulated and a second
    // loop: the ring of half-edge 45 then crosses itself so often that
    // cutting it takes more steps than the mesh has edges.
    Mesh mesh = hosohedron(6);
    ASSERT_TRUE(mesh.insert_edge_loop(8, 0.5f).has_value());
    ASSERT_TRUE(mesh.triangulate_faces([](FaceId f) { return f == 2; }).has_value());
    ASSERT_TRUE(mesh.insert_edge_loop(8, 0.5f).has_value());
    expect_valid(mesh);
    paint_linear_corner_data(mesh);
    const std::uint32_t vertices_before = mesh.vertex_count();
    const std::uint32_t edges_before = mesh.edge_count();
    ASSERT_TRUE(mesh.insert_edge_loop(45, 0.5f).has_value());
    expect_valid(mesh);
    EXPECT_GT(mesh.vertex_count() - vertices_before, edges_before) << "the case this test is about";
    expect_linear_corner_data(mesh);
}

TEST(InsertEdgeLoop, RingStartingAndEndingAtOneTriangleClosesThroughIt) {
    // Six slots around the z axis: five quads and, in the last slot, a
    // triangle whose top corner is shared by both its neighbours. The ring
    // across the sides starts and ends at the triangle. The first split
    // makes the triangle a quad; the loop must still end there instead of
    // running on along its own cut.
    Mesh mesh;
    for (std::uint32_t i = 0; i < 6; ++i) mesh.add_vertex(at_angle(i, 6, 0.0f));  // bottom 0 .. 5
    for (std::uint32_t i = 0; i < 5; ++i) mesh.add_vertex(at_angle(i, 6, 1.0f));  // top 6 .. 10
    const auto top = [](std::uint32_t i) { return VertexId{6 + i % 5}; };         // top(5) = top(0)
    for (std::uint32_t i = 0; i < 5; ++i) test_support::must_add(mesh, {i, i + 1, top(i + 1), top(i)});
    const FaceId triangle = test_support::must_add(mesh, {5, 0, 6});
    ASSERT_TRUE(mesh.topology.validate().has_value());
    paint_linear_corner_data(mesh);

    ASSERT_TRUE(mesh.insert_edge_loop(halfedge(mesh, 2, 8), 0.5f).has_value());
    expect_valid(mesh);
    // One vertex on each of the six sides, a cut across each quad and one
    // through the triangle.
    EXPECT_EQ(mesh.vertex_count(), 11u + 6);
    EXPECT_EQ(mesh.edge_count(), 17u + 6 + 6);
    EXPECT_EQ(mesh.face_count(), 6u + 6);
    for (VertexId v = 11; v < 17; ++v) EXPECT_FLOAT_EQ(mesh.vdata.positions[v].z, 0.5f) << v;
    EXPECT_EQ(face_vertices(mesh, triangle).size() + face_vertices(mesh, 11).size(), 3u + 4);
    expect_linear_corner_data(mesh);
}

// --- Mesh::insert_edge_loop: refusals ------------------------------------------------

// A strip of two quads whose ring runs into a face of 1000 corners on the
// side of edge 2-5, beyond the second quad.
Mesh strip_into_huge_face() {
    Mesh mesh = test_support::grid(2, 1);
    std::vector<VertexId> big = {5, 2};
    for (std::uint32_t i = 1; i < 999; ++i) {
        const double angle = -std::numbers::pi / 2 + std::numbers::pi * i / 999;
        big.push_back(mesh.add_vertex(
            {static_cast<float>(2.0 + 0.5 * std::cos(angle)), static_cast<float>(0.5 + 0.5 * std::sin(angle)), 0.0f}));
    }
    EXPECT_TRUE(mesh.add_face(big).has_value());
    return mesh;
}

// Two quads glued along all four sides.
Mesh pillow() {
    Mesh mesh;
    for (const Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}}) mesh.add_vertex(p);
    test_support::must_add(mesh, {0, 1, 2, 3});
    test_support::must_add(mesh, {3, 2, 1, 0});
    return mesh;
}

TEST(InsertEdgeLoop, RefusalsChangeNothing) {
    struct Row {
        const char* name;
        std::function<Mesh()> make;
        std::function<HalfEdgeId(const Mesh&)> a;
        float t;
        TopologyError expected;
    };
    const auto grid = [] { return test_support::grid(2, 2); };
    const auto up = [](const Mesh& m) { return halfedge(m, 1, 4); };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {"half-edge out of range", grid, [](const Mesh& m) { return m.halfedge_count(); }, 0.5f,
         TopologyError::InvalidHandle},
        {"t below 0", grid, up, -0.1f, TopologyError::InvalidArguments},
        {"t above 1", grid, up, 1.5f, TopologyError::InvalidArguments},
        {"t NaN", grid, up, nan, TopologyError::InvalidArguments},
        {"neither side in a quad", [] { return test_support::fan(6, true); },
         [](const Mesh& m) { return halfedge(m, 0, 3); }, 0.5f, TopologyError::InvalidArguments},
        {"closed ring crossing every quad twice", [] { return hosohedron(3); },
         [](const Mesh& m) { return halfedge(m, 0, 2); }, 0.5f, TopologyError::InvalidArguments},
        {"closed ring of two quads", pillow, [](const Mesh& m) { return halfedge(m, 0, 1); }, 0.5f,
         TopologyError::InvalidArguments},
        {"face too large to walk at the ring's far end", strip_into_huge_face,
         [](const Mesh& m) { return halfedge(m, 4, 1); }, 0.5f, TopologyError::Corruption},
        {"face too large to walk behind the start", strip_into_huge_face,
         [](const Mesh& m) { return halfedge(m, 1, 4); }, 0.5f, TopologyError::Corruption},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = row.make();
        ASSERT_TRUE(mesh.topology.validate().has_value());
        const Mesh before = mesh.clone();
        EXPECT_EQ(mesh.insert_edge_loop(row.a(mesh), row.t), std::unexpected(row.expected));
        EXPECT_EQ(mesh, before);
    }
}

TEST(InsertEdgeLoop, EvenSphereRingsAreSimpleAndCut) {
    // With four lunes the rings close after four quads, each crossed once.
    Mesh mesh = hosohedron(4);
    ASSERT_TRUE(mesh.insert_edge_loop(halfedge(mesh, 0, 2), 0.5f).has_value());
    expect_valid(mesh);
    EXPECT_EQ(mesh.vertex_count(), 6u + 4);
    EXPECT_EQ(mesh.face_count(), 4u + 4);
}

}  // namespace
}  // namespace tv::editmesh
