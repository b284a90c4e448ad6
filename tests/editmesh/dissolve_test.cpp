#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::cylinder;
using test_support::edge;
using test_support::expect_valid;
using test_support::face_vertices;
using test_support::halfedge;
using test_support::same_cycle;
using test_support::same_marks;
using test_support::set_for;

// The vertex at `p`, found by position (ids change in a compaction).
VertexId vertex_at(const Mesh& mesh, Vec3 p) {
    const auto& positions = mesh.vdata.positions;
    const auto it = std::find(positions.begin(), positions.end(), p);
    return it == positions.end() ? kNone : static_cast<VertexId>(it - positions.begin());
}

std::vector<std::size_t> face_sizes(const Mesh& mesh) {
    std::vector<std::size_t> sizes;
    for (FaceId f = 0; f < mesh.face_count(); ++f) sizes.push_back(face_vertices(mesh, f).size());
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

// Between a dissolve and the compaction nothing that stays may lead to what
// goes: no kept handle lies on a marked edge, and no kept face loop passes
// one.
void expect_walkable(const Mesh& mesh, const RemovalSet& set) {
    const Topology& t = mesh.topology;
    for (VertexId v = 0; v < mesh.vertex_count(); ++v) {
        if (set.is_vertex_marked(v) || t.vcon[v] == kNone) continue;
        EXPECT_FALSE(set.is_edge_marked(edge_of(t.vcon[v]))) << "handle of vertex " << v;
        EXPECT_EQ(t.hcon[twin(t.vcon[v])].vertex, v) << "handle of vertex " << v;
    }
    for (FaceId f = 0; f < mesh.face_count(); ++f) {
        if (set.is_face_marked(f)) continue;
        for (const HalfEdgeId h : t.face_halfedges_vec(t.fcon[f])) {
            EXPECT_FALSE(set.is_edge_marked(edge_of(h))) << "loop of face " << f;
            EXPECT_EQ(t.hcon[h].face, f);
            EXPECT_FALSE(set.is_vertex_marked(t.hcon[h].vertex)) << "loop of face " << f;
        }
    }
}

//        b
//      / | \        Four quads around a (valence 4). v, between a and b,
//     x  v  y       has only two edges, both interior: the loop z - a - v
//     |\ | /|       runs into it. F = (a, v, b, x), G = (v, a, y, b),
//     r--a--q       H = (y, a, z, q), K = (a, x, r, z).
//      \ | /
//        z
struct Pinched {
    Mesh mesh;
    VertexId a = 0, v = 1, b = 2, x = 3, y = 4, z = 5, q = 6, r = 7;
};

Pinched pinched_quads() {
    Pinched p;
    for (const Vec3 position : {Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{1, 2, 0}, Vec3{0, 1, 0}, Vec3{2, 1, 0},
                                Vec3{1, -1, 0}, Vec3{2, -1, 0}, Vec3{0, -1, 0}}) {
        p.mesh.add_vertex(position);
    }
    test_support::must_add(p.mesh, {p.a, p.v, p.b, p.x});
    test_support::must_add(p.mesh, {p.v, p.a, p.y, p.b});
    test_support::must_add(p.mesh, {p.y, p.a, p.z, p.q});
    test_support::must_add(p.mesh, {p.a, p.x, p.r, p.z});
    return p;
}

//   Two pentagons on edge c-d that also touch at x:
//   F1 = (c, d, p, x, q), F2 = (d, c, r, x, s).
Mesh pentagons_touching_twice() {
    Mesh mesh = test_support::vertices_only(7);
    test_support::must_add(mesh, {0, 1, 2, 3, 4});
    test_support::must_add(mesh, {1, 0, 5, 3, 6});
    return mesh;
}

// --- Loop walk --------------------------------------------------------------------------------

TEST(NextLoopHalfedge, FollowsQuadsThroughFourEdgeVerticesAndAlongBoundaries) {
    //   8 -- 9 --10 --11
    //   4 -- 5 -- 6 -- 7
    //   0 -- 1 -- 2 -- 3
    const Mesh mesh = test_support::grid(3, 2);
    const Topology& t = mesh.topology;
    struct Row {
        const char* name;
        VertexId from, to;
        VertexId next_to;  // kNone: the loop ends
    };
    const Row rows[] = {
        {"interior vertex of four edges", 4, 5, 6},        {"boundary vertex of three edges", 5, 4, kNone},
        {"corner whose twin is on the boundary", 1, 2, 3}, {"boundary half-edge through three edges", 2, 1, 0},
        {"boundary half-edge into a corner", 1, 0, kNone}, {"up through an interior vertex", 1, 5, 9},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto next = t.next_loop_halfedge(halfedge(mesh, row.from, row.to));
        ASSERT_TRUE(next.has_value());
        if (row.next_to == kNone) {
            EXPECT_EQ(*next, kNone);
        } else {
            EXPECT_EQ(*next, halfedge(mesh, row.to, row.next_to));
        }
    }
    EXPECT_EQ(t.next_loop_halfedge(mesh.halfedge_count()).error(), TopologyError::InvalidHandle);
}

TEST(NextLoopHalfedge, EndsBeforeAFaceThatIsNotAQuad) {
    Mesh mesh = test_support::grid(3, 2);
    // Cut quad 4 (5, 6, 10, 9) into two triangles along 6-9; 5 keeps its
    // four edges, but the loop 4 -> 5 would carry on into a triangle.
    ASSERT_TRUE(mesh.split_face(4, 6, 9).has_value());
    const auto next = mesh.topology.next_loop_halfedge(halfedge(mesh, 4, 5));
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, kNone);
}

// --- Edge dissolve ----------------------------------------------------------------------------

TEST(DissolveEdge, TwoQuadsBecomeAHexagonOrWithTheirEndsAQuad) {
    //   4 -- 5
    //   | 1  |
    //   2 -- 3      edge 2-3 is shared; 2 and 3 have three edges each
    //   | 0  |
    //   0 -- 1
    for (const bool with_vertices : {false, true}) {
        SCOPED_TRACE(with_vertices);
        Mesh mesh = test_support::grid(1, 2);
        // Tag every corner's uv with its vertex and face, to follow it.
        for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
            const FaceId f = mesh.topology.hcon[h].face;
            if (f == kNone) continue;
            const Vec3 p = mesh.vdata.positions[mesh.topology.hcon[h].vertex];
            mesh.hdata.uvs[h] = {p.x + 10.0f * static_cast<float>(f), p.y};
        }
        RemovalSet set = set_for(mesh);
        ASSERT_TRUE(mesh.dissolve_edge(set, edge(mesh, 2, 3), with_vertices).has_value());
        EXPECT_EQ(set.marked_face_count(), 1u);
        EXPECT_EQ(set.marked_edge_count(), with_vertices ? 3u : 1u);
        EXPECT_EQ(set.marked_vertex_count(), with_vertices ? 2u : 0u);
        expect_walkable(mesh, set);
        ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());
        expect_valid(mesh);
        ASSERT_EQ(mesh.face_count(), 1u);
        const std::vector<Vec3> expected_corners =
            with_vertices ? std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 0}}
                          : std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}, {0, 1, 0}};
        std::vector<VertexId> expected;
        for (const Vec3 p : expected_corners) expected.push_back(vertex_at(mesh, p));
        EXPECT_TRUE(same_cycle(face_vertices(mesh, 0), expected));
        EXPECT_EQ(mesh.vertex_count(), expected_corners.size());
        // Each corner keeps the data of the face it came from: the lower
        // corners from face 0, the upper ones from face 1.
        for (HalfEdgeId h : mesh.topology.face_halfedges_vec(mesh.topology.fcon[0])) {
            const Vec3 p = mesh.vdata.positions[mesh.topology.hcon[h].vertex];
            const Vec2 uv = mesh.hdata.uvs[h];
            EXPECT_EQ(uv.y, p.y);
            EXPECT_TRUE(uv.x == p.x || uv.x == p.x + 10.0f) << p.x << "," << p.y;
            if (p.y == 0.0f) {
                EXPECT_EQ(uv.x, p.x);
            }
            if (p.y == 2.0f) {
                EXPECT_EQ(uv.x, p.x + 10.0f);
            }
        }
    }
}

TEST(DissolveEdge, RefusalsLeaveMeshAndSetUnchanged) {
    struct Row {
        std::string name;
        std::function<Mesh()> build;
        std::function<EdgeId(const Mesh&)> pick;
        TopologyError error;
    };
    const std::vector<Row> rows = {
        {"boundary edge", [] { return test_support::grid(2, 1); }, [](const Mesh& m) { return edge(m, 0, 1); },
         TopologyError::InvalidArguments},
        {"edge out of range", [] { return test_support::grid(2, 1); }, [](const Mesh& m) { return m.edge_count(); },
         TopologyError::InvalidHandle},
        {"end vertex with two edges", [] { return pinched_quads().mesh; },
         [](const Mesh& m) {
             const Pinched p;
             return edge(m, p.a, p.v);
         },
         TopologyError::InvalidArguments},
        {"faces that also meet at a third vertex", pentagons_touching_twice,
         [](const Mesh& m) { return edge(m, 0, 1); }, TopologyError::InvalidArguments},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = row.build();
        expect_valid(mesh);
        const Mesh before = mesh.clone();
        RemovalSet set = set_for(mesh);
        // A mark from earlier work must survive the refusal too.
        set.mark_vertex(0);
        const RemovalSet set_before = set;
        for (const bool with_vertices : {false, true}) {
            const auto result = mesh.dissolve_edge(set, row.pick(mesh), with_vertices);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), row.error);
            EXPECT_TRUE(mesh == before);
            EXPECT_TRUE(same_marks(set, set_before));
        }
    }
}

TEST(DissolveEdge, SecondDissolveOfTheSameEdgeIsDoneAtOnce) {
    Mesh mesh = test_support::grid(2, 2);
    RemovalSet set = set_for(mesh);
    const EdgeId e = edge(mesh, 1, 4);
    ASSERT_TRUE(mesh.dissolve_edge(set, e, true).has_value());
    const Mesh after_first = mesh.clone();
    const RemovalSet set_after_first = set;
    ASSERT_TRUE(mesh.dissolve_edge(set, e, true).has_value());
    EXPECT_TRUE(mesh == after_first);
    EXPECT_TRUE(same_marks(set, set_after_first));
    ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());
    expect_valid(mesh);
    // 1 went with the edge; the centre kept three edges and stays.
    EXPECT_EQ(face_sizes(mesh), (std::vector<std::size_t>{4, 4, 5}));
}

TEST(DissolveEdge, EndWhoseDissolveWouldLeaveATwoCornerFaceStays) {
    //   3 -- 4 -- 5
    //   |    |    |     Quads (0, 1, 4, 3) and (1, 2, 5, 4) over the
    //   0 -- 1 -- 2     triangle (1, 0, 2) below them (drawn flat).
    Mesh mesh = test_support::grid(2, 1);
    test_support::must_add(mesh, {1, 0, 2});
    expect_valid(mesh);
    RemovalSet set = set_for(mesh);
    ASSERT_TRUE(mesh.dissolve_edge(set, edge(mesh, 1, 4), true).has_value());
    // 4 went (the hexagon keeps five corners); 1 stayed, or the triangle
    // would have become a face of two corners on top of edge 0-2.
    EXPECT_TRUE(set.is_vertex_marked(4));
    EXPECT_FALSE(set.is_vertex_marked(1));
    expect_walkable(mesh, set);
    ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());
    expect_valid(mesh);
    EXPECT_EQ(face_sizes(mesh), (std::vector<std::size_t>{3, 5}));
}

TEST(DissolveEdge, KeepsTwoEdgeEndsWhenTheJoinedFaceWouldDropBelowThreeCorners) {
    // Closed fan of three triangles: dissolving a spoke joins two triangles
    // into a quad whose two ends both have two edges left; removing both
    // would leave two corners, so both stay.
    Mesh mesh = test_support::fan(3, /*closed=*/true);
    RemovalSet set = set_for(mesh);
    ASSERT_TRUE(mesh.dissolve_edge(set, edge(mesh, 0, 2), true).has_value());
    EXPECT_EQ(set.marked_vertex_count(), 0u);
    ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());
    expect_valid(mesh);
    EXPECT_EQ(face_sizes(mesh), (std::vector<std::size_t>{3, 4}));
}

// --- Vertex dissolve --------------------------------------------------------------------------

TEST(DissolveVertex, JoinsTheTwoEdgesAndKeepsTheCornersAtBothEnds) {
    Mesh mesh = test_support::grid(1, 2);
    RemovalSet first = set_for(mesh);
    ASSERT_TRUE(mesh.dissolve_edge(first, edge(mesh, 2, 3), false).has_value());
    ASSERT_TRUE(mesh.apply_removals(std::move(first)).has_value());
    // Now the hexagon (0, 1, 3, 5, 4, 2), and 3 has edges to 1 and 5 only.
    const VertexId v = vertex_at(mesh, {1, 1, 0});
    const VertexId lower = vertex_at(mesh, {1, 0, 0});
    const VertexId upper = vertex_at(mesh, {1, 2, 0});
    // The hexagon's corners at the two neighbours.
    const HalfEdgeId at_lower = halfedge(mesh, vertex_at(mesh, {0, 0, 0}), lower);
    const HalfEdgeId at_upper = halfedge(mesh, v, upper);
    ASSERT_EQ(mesh.topology.hcon[at_lower].face, 0u);
    ASSERT_EQ(mesh.topology.hcon[at_upper].face, 0u);
    mesh.hdata.uvs[at_lower] = {7.0f, 1.0f};
    mesh.hdata.uvs[at_upper] = {7.0f, 5.0f};
    mesh.hdata.normal[at_upper] = {0.25f, 0.5f};
    mesh.hdata.flags[at_lower] = kCornerSelected;
    mesh.hdata.flags[at_upper] = kCornerSelected;

    RemovalSet set = set_for(mesh);
    ASSERT_TRUE(mesh.dissolve_vertex(set, v).has_value());
    EXPECT_TRUE(set.is_vertex_marked(v));
    EXPECT_EQ(set.marked_vertex_count(), 1u);
    EXPECT_EQ(set.marked_edge_count(), 1u);
    expect_walkable(mesh, set);
    // Dissolved already: done at once, nothing changes.
    const Mesh after = mesh.clone();
    const RemovalSet set_after = set;
    ASSERT_TRUE(mesh.dissolve_vertex(set, v).has_value());
    EXPECT_TRUE(mesh == after);
    EXPECT_TRUE(same_marks(set, set_after));

    ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());
    expect_valid(mesh);
    ASSERT_EQ(mesh.face_count(), 1u);
    EXPECT_EQ(face_vertices(mesh, 0).size(), 5u);
    const VertexId new_lower = vertex_at(mesh, {1, 0, 0});
    const VertexId new_upper = vertex_at(mesh, {1, 2, 0});
    ASSERT_TRUE(mesh.topology.find_edge(new_lower, new_upper).has_value());
    int seen = 0;
    for (HalfEdgeId h : mesh.topology.face_halfedges_vec(mesh.topology.fcon[0])) {
        const VertexId target = mesh.topology.hcon[h].vertex;
        if (target == new_lower) {
            EXPECT_EQ(mesh.hdata.uvs[h], (Vec2{7.0f, 1.0f}));
            EXPECT_EQ(mesh.hdata.flags[h], kCornerSelected);
            ++seen;
        }
        if (target == new_upper) {
            EXPECT_EQ(mesh.hdata.uvs[h], (Vec2{7.0f, 5.0f}));
            EXPECT_EQ(mesh.hdata.normal[h], (Vec2{0.25f, 0.5f}));
            EXPECT_EQ(mesh.hdata.flags[h], kCornerSelected);
            ++seen;
        }
    }
    EXPECT_EQ(seen, 2);
}

TEST(DissolveVertex, ChangesNothingOrRefuses) {
    struct Row {
        std::string name;
        std::function<Mesh()> build;
        VertexId v;
        bool is_refused;
        TopologyError error;
    };
    const std::vector<Row> rows = {
        {"vertex with three edges", [] { return test_support::grid(2, 1); }, 1, false, {}},
        {"interior vertex with four edges", [] { return test_support::grid(2, 2); }, 4, false, {}},
        {"vertex out of range", [] { return test_support::grid(1, 1); }, 4, true, TopologyError::InvalidHandle},
        {"vertex without edges", [] { return test_support::vertices_only(2); }, 1, true,
         TopologyError::InvalidArguments},
        // Would leave a face of two corners on top of an existing edge.
        {"corner of a lone triangle", [] { return test_support::fan(2, false); }, 1, true,
         TopologyError::InvalidArguments},
        {"corner of a triangle in a strip", [] { return test_support::fan(3, false); }, 1, true,
         TopologyError::InvalidArguments},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = row.build();
        const Mesh before = mesh.clone();
        RemovalSet set = set_for(mesh);
        const auto result = mesh.dissolve_vertex(set, row.v);
        EXPECT_EQ(result.has_value(), !row.is_refused);
        if (row.is_refused && !result.has_value()) {
            EXPECT_EQ(result.error(), row.error);
        }
        EXPECT_TRUE(mesh == before);
        EXPECT_TRUE(set.is_empty());
    }
}

TEST(DissolveVertex, JoinsNeighboursUnlessTheyAreAlreadyJoined) {
    // v of the pinched quads has edges to a and b only, which are not
    // joined: F and G become triangles on the new edge a-b.
    Pinched p = pinched_quads();
    RemovalSet set = set_for(p.mesh);
    ASSERT_TRUE(p.mesh.dissolve_vertex(set, p.v).has_value());
    ASSERT_TRUE(p.mesh.apply_removals(std::move(set)).has_value());
    expect_valid(p.mesh);
    EXPECT_EQ(face_sizes(p.mesh), (std::vector<std::size_t>{3, 3, 4, 4}));

    // The corner of a lone quad: the quad becomes a triangle.
    Mesh quad = test_support::grid(1, 1);
    RemovalSet quad_set = set_for(quad);
    ASSERT_TRUE(quad.dissolve_vertex(quad_set, 0).has_value());
    ASSERT_TRUE(quad.apply_removals(std::move(quad_set)).has_value());
    expect_valid(quad);
    EXPECT_EQ(face_sizes(quad), (std::vector<std::size_t>{3}));

    // A triangle beside the hexagon already joins 3's two neighbours: the
    // new edge would be a second one, so the dissolve is refused.
    Mesh mesh = test_support::grid(1, 2);
    RemovalSet first = set_for(mesh);
    ASSERT_TRUE(mesh.dissolve_edge(first, edge(mesh, 2, 3), false).has_value());
    ASSERT_TRUE(mesh.apply_removals(std::move(first)).has_value());
    const VertexId lower = vertex_at(mesh, {1, 0, 0});
    const VertexId upper = vertex_at(mesh, {1, 2, 0});
    const VertexId outside = mesh.add_vertex({2, 1, 0});
    test_support::must_add(mesh, {lower, outside, upper});
    expect_valid(mesh);
    const Mesh before = mesh.clone();
    RemovalSet refused = set_for(mesh);
    const auto result = mesh.dissolve_vertex(refused, vertex_at(mesh, {1, 1, 0}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), TopologyError::InvalidArguments);
    EXPECT_TRUE(mesh == before);
    EXPECT_TRUE(refused.is_empty());
}

// --- Edge loop dissolve -----------------------------------------------------------------------

TEST(DissolveEdgeLoop, ClosedLoopAroundACylinderGoesCompletely) {
    Mesh mesh = cylinder(8, 2);
    const std::uint32_t edges_before = mesh.edge_count();
    ASSERT_TRUE(mesh.dissolve_edge_loop(edge(mesh, 8, 9)).has_value());
    expect_valid(mesh);
    // The middle ring went: its 8 edges, its 8 vertices and, with each
    // vertex, one of the two vertical edges it joined.
    EXPECT_EQ(mesh.vertex_count(), 16u);
    EXPECT_EQ(mesh.face_count(), 8u);
    EXPECT_EQ(mesh.edge_count(), edges_before - 16);
    EXPECT_EQ(face_sizes(mesh), std::vector<std::size_t>(8, 4));
    for (const Vec3& p : mesh.vdata.positions) EXPECT_NE(p.z, 1.0f);
}

TEST(DissolveEdgeLoop, OpenLoopStopsAtBoundaryVerticesOfThreeEdges) {
    Mesh mesh = test_support::grid(3, 3);
    ASSERT_TRUE(mesh.dissolve_edge_loop(edge(mesh, 5, 6)).has_value());
    expect_valid(mesh);
    // Row y = 1 went from side to side: rows 0 and 1 joined into tall quads.
    EXPECT_EQ(mesh.vertex_count(), 12u);
    EXPECT_EQ(face_sizes(mesh), std::vector<std::size_t>(6, 4));
    for (const Vec3& p : mesh.vdata.positions) EXPECT_NE(p.y, 1.0f);
}

TEST(DissolveEdgeLoop, StopsAtAVertexOfFiveEdges) {
    //  12 --13 --14 --15
    //   8 -- 9 --10 --11
    //   4 -- 5 -- 6 -- 7      6 gets a fifth edge, the diagonal 6-3.
    //   0 -- 1 -- 2 -- 3
    Mesh mesh = test_support::grid(3, 3);
    ASSERT_TRUE(mesh.split_face(2, 6, 3).has_value());
    ASSERT_TRUE(mesh.dissolve_edge_loop(edge(mesh, 4, 5)).has_value());
    expect_valid(mesh);
    EXPECT_EQ(vertex_at(mesh, {0, 1, 0}), kNone);
    EXPECT_EQ(vertex_at(mesh, {1, 1, 0}), kNone);
    const VertexId pole = vertex_at(mesh, {2, 1, 0});
    ASSERT_NE(pole, kNone);
    EXPECT_TRUE(mesh.topology.find_edge(pole, vertex_at(mesh, {3, 1, 0})).has_value());
    EXPECT_EQ(mesh.face_count(), 8u);
}

TEST(DissolveEdgeLoop, RefusalsLeaveTheMeshUnchanged) {
    struct Row {
        std::string name;
        std::function<Mesh()> build;
        std::function<EdgeId(const Mesh&)> pick;
        TopologyError error;
    };
    const std::vector<Row> rows = {
        {"edge out of range", [] { return test_support::grid(2, 2); }, [](const Mesh& m) { return m.edge_count(); },
         TopologyError::InvalidHandle},
        {"loop along the boundary", [] { return test_support::grid(3, 2); },
         [](const Mesh& m) { return edge(m, 1, 2); }, TopologyError::InvalidArguments},
        // One of the two picks collects z-a first (which dissolves) and then
        // a-v (refused: v has two edges); the other starts at a-v.
        {"loop that fails part-way", [] { return pinched_quads().mesh; },
         [](const Mesh& m) {
             const Pinched p;
             return edge(m, p.a, p.v);
         },
         TopologyError::InvalidArguments},
        {"the same loop picked at its other edge", [] { return pinched_quads().mesh; },
         [](const Mesh& m) {
             const Pinched p;
             return edge(m, p.z, p.a);
         },
         TopologyError::InvalidArguments},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = row.build();
        const Mesh before = mesh.clone();
        const auto result = mesh.dissolve_edge_loop(row.pick(mesh));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), row.error);
        EXPECT_TRUE(mesh == before);
    }
}

TEST(DissolveEdgeLoop, PinchedLoopReallyFailsAfterItsFirstEdge) {
    // The refusal above is part-way: the loop's other edge dissolves on its
    // own, so a loop dissolve that did not work on a copy would have changed
    // the mesh before it failed.
    Pinched p = pinched_quads();
    const EdgeId za = edge(p.mesh, p.z, p.a);
    const EdgeId av = edge(p.mesh, p.a, p.v);
    Mesh alone = p.mesh.clone();
    RemovalSet set = set_for(alone);
    ASSERT_TRUE(alone.dissolve_edge(set, za, true).has_value());
    const auto second = alone.dissolve_edge(set, av, true);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), TopologyError::InvalidArguments);
}

}  // namespace
}  // namespace tv::editmesh
