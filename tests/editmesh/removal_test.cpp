/*
 * Checks how elements are marked for removal and how the mesh is then compacted. The tests build a
 * small mesh, let remove_face or remove_vertex record marks in a RemovalSet made for the mesh's
 * current counts, and pass that set to apply_removals. Until then all ids stay as they were;
 * afterwards elements from the back have filled the holes, so results are compared through
 * positions or recognisable data instead of old ids. Further tests cover refused calls, wire edges
 * and the separate removal of isolated vertices.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/circulators.h"
#include "editmesh/mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::check_invariants;
using test_support::must_add;
using test_support::set_for;

TEST(RemovalSet, MarksAreSetAndCountedOnce) {
    // Room for 3 vertices, 2 faces and 4 edges, in that order. Vertex 2 and edge 3 are the last
    // valid ids of their kind.
    RemovalSet set(3, 2, 4);
    EXPECT_TRUE(set.is_empty());
    set.mark_vertex(2);
    set.mark_vertex(2);
    set.mark_face(0);
    set.mark_edge(3);
    set.mark_edge(3);
    EXPECT_EQ(set.marked_vertex_count(), 1u);
    EXPECT_EQ(set.marked_face_count(), 1u);
    EXPECT_EQ(set.marked_edge_count(), 1u);
    EXPECT_TRUE(set.is_vertex_marked(2));
    EXPECT_FALSE(set.is_vertex_marked(1));
    // Asking about an id beyond the set is allowed and answers false.
    EXPECT_FALSE(set.is_vertex_marked(99));
    EXPECT_FALSE(set.is_empty());
}

// None of the three edges has a second face and none of the vertices has another edge, so all are
// marked along with the face. Compaction must then leave a mesh equal to a new, empty one.
TEST(RemoveFace, OnlyFaceOfATriangleTakesEverythingWithIt) {
    Mesh mesh = test_support::vertices_only(3);
    must_add(mesh, {0, 1, 2});
    RemovalSet set = set_for(mesh);
    ASSERT_TRUE(mesh.topology.remove_face(0, set).has_value());
    EXPECT_EQ(set.marked_face_count(), 1u);
    EXPECT_EQ(set.marked_edge_count(), 3u);
    EXPECT_EQ(set.marked_vertex_count(), 3u);
    ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());
    EXPECT_TRUE(mesh == Mesh{});
}

// Two triangles sharing the edge 1 - 2:
//   3 --- 2
//   | 1 / |
//   |  /  |
//   | / 0 |
//   0 --- 1
Mesh two_triangles() {
    // Both faces pass vertices 0 and 2. Vertex 1 belongs to face 0 alone and vertex 3 to face 1
    // alone, which decides what goes with each face.
    Mesh mesh = test_support::vertices_only(4);
    must_add(mesh, {0, 1, 2});
    must_add(mesh, {0, 2, 3});
    return mesh;
}

TEST(RemoveFace, OneOfTwoTrianglesKeepsTheSharedEdge) {
    for (const FaceId removed : {FaceId{0}, FaceId{1}}) {
        SCOPED_TRACE(removed);
        Mesh mesh = two_triangles();
        // With two faces the other id is 1 - removed: removing 0 keeps 1, and removing 1 keeps 0.
        const FaceId kept = 1 - removed;
        const std::vector<HalfEdgeId> kept_loop = mesh.topology.face_halfedges_vec(mesh.topology.fcon[kept]);
        std::vector<Vec3> kept_corners;
        // Positions are remembered, not vertex ids, because compaction may give the surviving
        // corners new ids.
        for (const HalfEdgeId h : kept_loop) kept_corners.push_back(mesh.vdata.positions[mesh.topology.hcon[h].vertex]);

        RemovalSet set = set_for(mesh);
        ASSERT_TRUE(mesh.topology.remove_face(removed, set).has_value());
        // The removed triangle has three edges. The shared one is still needed by the other face,
        // so two are marked, and with them the one vertex that only they touched.
        EXPECT_EQ(set.marked_edge_count(), 2u);
        EXPECT_EQ(set.marked_vertex_count(), 1u);
        EXPECT_TRUE(set.is_vertex_marked(removed == 0 ? 1 : 3));
        // Between marking and compaction the links are consistent.
        for (VertexId v = 0; v < 4; ++v) {
            if (set.is_vertex_marked(v)) continue;
            const HalfEdgeId handle = mesh.topology.vcon[v];
            // The handle of a surviving vertex must have been moved off the edges that are going.
            // It must also be a boundary half-edge, since each survivor now lies on the boundary.
            EXPECT_FALSE(set.is_edge_marked(edge_of(handle)));
            EXPECT_TRUE(mesh.topology.halfedge_is_boundary(handle));
        }
        ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());
        EXPECT_EQ(check_invariants(mesh), "");
        EXPECT_EQ(mesh.face_count(), 1u);
        EXPECT_EQ(mesh.edge_count(), 3u);
        EXPECT_EQ(mesh.vertex_count(), 3u);
        std::vector<Vec3> corners;
        for (const HalfEdgeId h : mesh.topology.face_halfedges_vec(mesh.topology.fcon[0])) {
            corners.push_back(mesh.vdata.positions[mesh.topology.hcon[h].vertex]);
        }
        // The lists are compared in order and unsorted, so the kept face must still start at the
        // same corner as well as have the same corners.
        EXPECT_EQ(corners, kept_corners);
    }
}

TEST(RemoveFace, SecondRemovalWithTheSameSetIsDoneAtOnce) {
    Mesh mesh = two_triangles();
    RemovalSet set = set_for(mesh);
    ASSERT_TRUE(mesh.topology.remove_face(1, set).has_value());
    // The state after the first removal is what counts. The second call must succeed and change
    // neither the links nor the counts in the set.
    const Topology after_first = mesh.topology;
    const std::uint32_t edges = set.marked_edge_count();
    ASSERT_TRUE(mesh.topology.remove_face(1, set).has_value());
    EXPECT_EQ(mesh.topology, after_first);
    EXPECT_EQ(set.marked_face_count(), 1u);
    EXPECT_EQ(set.marked_edge_count(), edges);
}

TEST(RemoveFace, InteriorFaceLeavesAHole) {
    Mesh mesh = test_support::grid(3, 3);
    RemovalSet set = set_for(mesh);
    ASSERT_TRUE(mesh.topology.remove_face(4, set).has_value());  // the centre quad
    // Each edge of the centre quad still has a neighbouring quad on its other side, so no edge and
    // no vertex goes with the face.
    EXPECT_EQ(set.marked_edge_count(), 0u);
    EXPECT_EQ(set.marked_vertex_count(), 0u);
    ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());
    EXPECT_EQ(check_invariants(mesh), "");
    std::uint32_t boundary = 0;
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) boundary += mesh.topology.halfedge_is_boundary(h);
    // The 3 by 3 grid has 12 half-edges around the outside, and the hole adds one for each side of
    // the removed quad.
    EXPECT_EQ(boundary, 12u + 4u);
}

TEST(RemoveFace, RefusalsChangeNeitherMeshNorSet) {
    // Each case breaks one link and names the face to remove and the error expected for it. The
    // first case breaks nothing and asks for face 2 where the faces are 0 and 1.
    struct Case {
        const char* name;
        void (*damage)(Mesh&);
        FaceId face;
        TopologyError expected;
    };
    const Case cases[] = {
        {"face beyond the set", [](Mesh&) {}, 2, TopologyError::InvalidHandle},
        {"handle out of range", [](Mesh& m) { m.topology.fcon[1] = 99; }, 1, TopologyError::InvalidHandle},
        {"twin's link out of range",
         [](Mesh& m) {
             // The broken link is not in the loop of face 1 but on the other side of one of its
             // edges. The removal has to check these neighbours too before it changes anything.
             const HalfEdgeId h = m.topology.fcon[1];
             m.topology.hcon[twin(h)].next = 1000;
         },
         1, TopologyError::InvalidHandle},
        {"loop that never closes",
         [](Mesh& m) {
             const HalfEdgeId h = m.topology.fcon[1];
             const HalfEdgeId n = m.topology.hcon[h].next;
             // The second half-edge now points to itself, so a walk from h goes h, n, n, n and
             // does not return to h. Every id is in range, hence Corruption and not InvalidHandle.
             m.topology.hcon[n].next = n;
         },
         1, TopologyError::Corruption},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh = two_triangles();
        c.damage(mesh);
        // Copied after the damage, because a refusal must leave the mesh as it was handed in,
        // broken link included.
        const Mesh before = mesh.clone();
        RemovalSet set = set_for(mesh);
        EXPECT_EQ(mesh.topology.remove_face(c.face, set), std::unexpected(c.expected));
        EXPECT_TRUE(mesh == before);
        EXPECT_TRUE(set.is_empty());
    }
}

TEST(RemoveVertex, WithoutHandleOnlyMarksTheVertex) {
    Mesh mesh = test_support::vertices_only(2);
    RemovalSet set = set_for(mesh);
    ASSERT_TRUE(mesh.topology.remove_vertex(1, set).has_value());
    EXPECT_EQ(set.marked_vertex_count(), 1u);
    EXPECT_EQ(set.marked_face_count(), 0u);
    // The mesh has vertices 0 and 1, so 2 is the first id out of range.
    EXPECT_EQ(mesh.topology.remove_vertex(2, set), std::unexpected(TopologyError::InvalidHandle));
}

TEST(RemoveVertex, RemovesEveryFaceAroundIt) {
    Mesh mesh = test_support::grid(2, 2);
    RemovalSet set = set_for(mesh);
    // Vertex 4 is a corner of all four quads. Removing them leaves no face to hold any edge or
    // vertex, so the whole mesh goes.
    ASSERT_TRUE(mesh.topology.remove_vertex(4, set).has_value());  // the centre
    EXPECT_EQ(set.marked_face_count(), 4u);
    ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());
    EXPECT_TRUE(mesh == Mesh{});
}

// Around a vertex with more faces than any fixed gathering limit, every face
// must go: a face left behind would point at the dropped vertex.
TEST(RemoveVertex, HighValenceVertexLosesAllItsFaces) {
    for (const std::uint32_t valence : {101u, 102u, 150u, 400u}) {
        for (const bool closed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << valence << (closed ? " closed" : " open"));
            Mesh mesh = test_support::fan(valence, closed);
            // A quad outside the fan on rim vertices 1 and 2 survives.
            const VertexId a = mesh.add_vertex({3, 0, 0});
            const VertexId b = mesh.add_vertex({3, 1, 0});
            must_add(mesh, {2, 1, a, b});
            RemovalSet set = set_for(mesh);
            ASSERT_TRUE(mesh.topology.remove_vertex(0, set).has_value());
            // A closed fan has as many faces as its centre has edges, an open one has one less:
            // with valence 101 that is 101 or 100 faces.
            EXPECT_EQ(set.marked_face_count(), closed ? valence : valence - 1);
            ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());
            EXPECT_EQ(check_invariants(mesh), "");
            EXPECT_EQ(mesh.face_count(), 1u);
            // The quad keeps the rim vertices 1 and 2 next to a and b. Its four edges include the
            // one it shared with the fan.
            EXPECT_EQ(mesh.vertex_count(), 4u);
            EXPECT_EQ(mesh.edge_count(), 4u);
        }
    }
}

// The two triangles meet in vertex 0 and in no edge. Both must be found from that one vertex, or a
// face would be left pointing at a vertex that is gone.
TEST(RemoveVertex, SharedVertexOfTwoFans) {
    Mesh mesh = test_support::two_triangles_sharing_vertex();
    RemovalSet set = set_for(mesh);
    ASSERT_TRUE(mesh.topology.remove_vertex(0, set).has_value());
    EXPECT_EQ(set.marked_face_count(), 2u);
    ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());
    EXPECT_TRUE(mesh == Mesh{});
}

// A wire edge (no face on either side) from the removed vertex must go with
// it, or it would point at a vertex the compaction dropped.
TEST(RemoveVertex, TakesWireEdgesAlong) {
    Mesh mesh = test_support::grid(1, 1);  // quad 0 1 3 2
    const VertexId lone = mesh.add_vertex({5, 0, 0});
    // Link the wire edge 1 - lone into vertex 1's boundary loop.
    Topology& t = mesh.topology;
    // Both neighbours in the boundary loop are looked up before the new edge exists. They are ids
    // and not pointers, so they stay usable when new_edge() makes the arrays grow.
    const HalfEdgeId out = t.vcon[1];             // boundary, leaves 1
    const HalfEdgeId in = t.hcon[out].prev;       // boundary, enters 1
    const HalfEdgeId h = mesh.new_edge(1, lone);  // 1 -> lone, and lone -> 1
    // The loop ran from `in` to `out`. It now runs in, h, h + 1, out: along the wire to the lone
    // vertex and back. Every next link needs its matching prev link, or the validation below
    // fails.
    t.hcon[in].next = h;
    t.hcon[h].prev = in;
    t.hcon[h].next = h + 1;
    t.hcon[h + 1].prev = h;
    t.hcon[h + 1].next = out;
    t.hcon[out].prev = h + 1;
    // The lone vertex had no handle so far. h + 1 is the half-edge that leaves it.
    t.vcon[lone] = h + 1;
    // The hand-made links are validated first, so a failure further down comes from the removal
    // and not from this setup.
    ASSERT_TRUE(t.validate().has_value());

    for (const VertexId removed : {VertexId{1}, lone}) {
        SCOPED_TRACE(removed);
        Mesh copy = mesh.clone();
        RemovalSet set = set_for(copy);
        ASSERT_TRUE(copy.topology.remove_vertex(removed, set).has_value());
        EXPECT_TRUE(set.is_edge_marked(edge_of(h)));
        ASSERT_TRUE(copy.apply_removals(std::move(set)).has_value());
        EXPECT_EQ(check_invariants(copy), "");
        // Removing the lone vertex takes the wire edge and leaves the quad whole. Removing vertex
        // 1 takes the quad as well, and then nothing is left to keep the other vertices.
        EXPECT_EQ(copy.face_count(), removed == lone ? 1u : 0u);
        EXPECT_EQ(copy.vertex_count(), removed == lone ? 4u : 0u);
    }
}

TEST(ApplyRemovals, EmptySetChangesNothing) {
    Mesh mesh = test_support::grid(2, 2);
    // Turns the handle of vertex 0 to the next half-edge leaving it. If compaction chose handles
    // anew even for an empty set, the comparison below would show it.
    mesh.topology.vcon[0] = mesh.topology.hcon[twin(mesh.topology.vcon[0])].next;  // any state is kept
    const Mesh before = mesh.clone();
    ASSERT_TRUE(mesh.apply_removals(set_for(mesh)).has_value());
    EXPECT_TRUE(mesh == before);
}

TEST(ApplyRemovals, MovesElementsFromTheBackIntoTheHoles) {
    // Vertices 0 .. 5; triangles (0, 2, 4) and (2, 5, 4); 1 and 3 isolated.
    Mesh mesh = test_support::vertices_only(6);
    must_add(mesh, {0, 2, 4});
    must_add(mesh, {2, 5, 4});
    // The values give away the old vertex id: vertex 5 carries flag 15 and offset 5.5, so it can
    // be recognised after it has moved.
    mesh.vdata.flags = {10, 11, 12, 13, 14, 15};
    mesh.vdata.cage_offsets = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
    const HalfEdgeId handle5 = mesh.topology.vcon[5];
    const HalfEdgeId handle4 = mesh.topology.vcon[4];
    RemovalSet set = set_for(mesh);
    ASSERT_TRUE(mesh.topology.remove_vertex(1, set).has_value());
    ASSERT_TRUE(mesh.topology.remove_vertex(3, set).has_value());
    ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());

    EXPECT_EQ(mesh.vertex_count(), 4u);
    // The holes are filled in ascending order from the back: vertex 5 moves to 1 and vertex 4 to
    // 3, while 0 and 2 stay.
    EXPECT_EQ(mesh.vdata.positions, (std::vector<Vec3>{{0, 0, 0}, {5, 0, 0}, {2, 0, 0}, {4, 0, 0}}));
    EXPECT_EQ(mesh.vdata.flags, (std::vector<std::uint8_t>{10, 15, 12, 14}));
    EXPECT_EQ(mesh.vdata.cage_offsets, (std::vector<float>{0.5f, 5.5f, 2.5f, 4.5f}));
    // No edge was removed, so half-edge ids (and the moved handles) stay.
    EXPECT_EQ(mesh.topology.vcon[1], handle5);
    EXPECT_EQ(mesh.topology.vcon[3], handle4);
    // Moving a vertex is not enough, as the half-edges that led to it must follow. With four
    // vertices left, a target of 4 or 5 would be out of range.
    std::vector<VertexId> targets;
    for (const HalfEdge& r : mesh.topology.hcon) targets.push_back(r.vertex);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), 5u), 0);
    EXPECT_EQ(std::count(targets.begin(), targets.end(), 4u), 0);
    EXPECT_EQ(check_invariants(mesh), "");
}

TEST(ApplyRemovals, CarriesEdgeFaceAndCornerDataWithTheirElements) {
    Mesh mesh = test_support::grid(3, 1);
    for (EdgeId e = 0; e < mesh.edge_count(); ++e) mesh.edata.flags[e] = static_cast<std::uint8_t>(e);
    for (FaceId f = 0; f < 3; ++f) {
        mesh.fdata.flags[f] = static_cast<std::uint8_t>(100 + f);
        mesh.fdata.loop_tags[f] = static_cast<std::uint16_t>(200 + f);
        mesh.fdata.uv_islands[f] = static_cast<std::uint16_t>(300 + f);
    }
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        // The uv and the normal of a half-edge both carry its id. After compaction the two must
        // still agree with each other, whatever id the half-edge has by then.
        mesh.hdata.uvs[h] = {static_cast<float>(h), 0};
        mesh.hdata.normal[h] = {0, static_cast<float>(h)};
    }
    // This list happens to have as many entries as there are faces, so code that wrongly treated
    // it as face data would shorten or reorder it.
    mesh.fdata.islands = {1, 0, 1};
    // Remember, by corner position, the UV of every corner of face 2.
    auto corner_uvs = [](const Mesh& m, FaceId f) {
        std::vector<std::pair<float, float>> out;
        for (const HalfEdgeId h : m.topology.face_halfedges_vec(m.topology.fcon[f])) {
            const Vec3 p = m.vdata.positions[m.topology.hcon[h].vertex];
            // The key folds the position of a corner into one number, distinct for each corner of
            // this small grid: (2, 1) gives 21. Sorting by it makes the result independent of the
            // corner the face starts at.
            out.push_back({p.x * 10 + p.y, m.hdata.uvs[h].x});
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    // Taken while the face still has id 2. After compaction the same corners are looked up under
    // id 0.
    const auto face2_uvs = corner_uvs(mesh, 2);

    RemovalSet set = set_for(mesh);
    ASSERT_TRUE(mesh.topology.remove_face(0, set).has_value());
    ASSERT_TRUE(mesh.apply_removals(std::move(set)).has_value());
    EXPECT_EQ(check_invariants(mesh), "");
    ASSERT_EQ(mesh.face_count(), 2u);
    // Face 2 moved into the hole at 0; face 1 kept its id.
    EXPECT_EQ(mesh.fdata.flags, (std::vector<std::uint8_t>{102, 101}));
    EXPECT_EQ(mesh.fdata.loop_tags, (std::vector<std::uint16_t>{202, 201}));
    EXPECT_EQ(mesh.fdata.uv_islands, (std::vector<std::uint16_t>{302, 301}));
    EXPECT_EQ(mesh.fdata.islands, (std::vector<std::uint8_t>{1, 0, 1})) << "per island, not per face";
    EXPECT_EQ(corner_uvs(mesh, 0), face2_uvs);
    // Each half-edge's normal still matches its uv: the two moved together.
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) EXPECT_EQ(mesh.hdata.uvs[h].x, mesh.hdata.normal[h].y);
    // Edge flags moved with their edges: an edge's flag is its old id, and old
    // ids of kept edges are distinct.
    std::vector<std::uint8_t> flags = mesh.edata.flags;
    std::sort(flags.begin(), flags.end());
    // The flags were all different at the start. Two equal neighbours after sorting would mean
    // that an edge had moved without its own flag, or that a flag was copied twice.
    EXPECT_EQ(std::adjacent_find(flags.begin(), flags.end()), flags.end());
}

TEST(ApplyRemovalsDeathTest, SetForOtherCountsIsACallerError) {
    Mesh mesh = test_support::grid(1, 1);
    // The mesh has 4 vertices and the set was made for 3. The assertion ends the process, so the
    // statement has to run inside a death test.
    EXPECT_DEATH((void)mesh.apply_removals(RemovalSet(3, 1, 4)), "assertion failed");
}

TEST(RemoveIsolatedVertices, KeepsVerticesWithABoundaryHandle) {
    Mesh mesh = test_support::vertices_only(5);
    must_add(mesh, {0, 1, 2});
    // A wire edge between 3 and 4: boundary handles, no face.
    test_support::add_wire_edge(mesh, 3, 4);
    mesh.add_vertex({9, 9, 9});  // vertex 5: isolated

    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(mesh.remove_isolated_vertices().has_value());
    // The message must name vertex 5 and no other: 3 and 4 have no face, but the wire edge gives
    // them a handle, and that is what the removal goes by.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Vertex 5 is isolated because it has no halfedge\n");
    EXPECT_EQ(mesh.vertex_count(), 5u);
    EXPECT_TRUE(mesh.topology.validate().has_value());
    // The remaining mesh is valid as a topology, yet it cannot be subdivided because of the wire
    // edge that was kept.
    EXPECT_EQ(mesh.check_subdividable(), std::unexpected(MeshError::isolated_or_wire()));
}

// Edits tidy up isolated vertices after themselves, also when they left
// the mesh alone: a mesh without any keeps its revision, so that what was
// derived from it stays valid.
TEST(RemoveIsolatedVertices, WithNoneToRemoveTheRevisionStays) {
    Mesh mesh = test_support::vertices_only(3);
    must_add(mesh, {0, 1, 2});
    // Read after the triangle is added, so the comparison covers the clean-up call alone.
    const std::uint64_t before = mesh.revision();
    ASSERT_TRUE(mesh.remove_isolated_vertices().has_value());
    EXPECT_EQ(mesh.revision(), before);
    EXPECT_EQ(mesh.vertex_count(), 3u);
}

}  // namespace
}  // namespace tv::editmesh
