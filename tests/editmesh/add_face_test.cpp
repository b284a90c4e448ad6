#include <array>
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

std::vector<VertexId> loop_targets(const Topology& t, HalfEdgeId start) {
    std::vector<VertexId> out;
    for (const HalfEdgeId h : t.face_halfedges(start)) out.push_back(t.hcon[h].vertex);
    return out;
}

TEST(AddVertex, AppendsAVertexWithoutHandleAndZeroData) {
    Mesh mesh;
    EXPECT_EQ(mesh.add_vertex({1, 2, 3}), 0u);
    EXPECT_EQ(mesh.add_vertex({4, 5, 6}), 1u);
    EXPECT_EQ(mesh.topology.vcon, (std::vector<HalfEdgeId>{kNone, kNone}));
    EXPECT_EQ(mesh.vdata.positions[1], (Vec3{4, 5, 6}));
    EXPECT_EQ(mesh.vdata.cage_offsets, (std::vector<float>{0, 0}));
    EXPECT_EQ(mesh.vdata.flags, (std::vector<std::uint8_t>{0, 0}));
}

TEST(NewEdge, AppendsAnUnlinkedPairAndGrowsEdgeAndCornerData) {
    Mesh mesh = test_support::vertices_only(2);
    const HalfEdgeId h = mesh.new_edge(0, 1);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(mesh.topology.hcon[0], (HalfEdge{kNone, 1, 0, 0}));
    EXPECT_EQ(mesh.topology.hcon[1], (HalfEdge{kNone, 0, 1, 1}));
    EXPECT_EQ(mesh.edata.flags.size(), 1u);
    EXPECT_EQ(mesh.hdata.uvs.size(), 2u);
    EXPECT_EQ(mesh.hdata.flags.size(), 2u);
}

TEST(AddFace, FirstTriangleLinksFaceAndBoundaryLoops) {
    Mesh mesh = test_support::vertices_only(3);
    const auto f = mesh.add_face({0, 1, 2});
    ASSERT_TRUE(f.has_value());
    const Topology& t = mesh.topology;
    EXPECT_EQ(*f, 0u);
    EXPECT_EQ(t.edge_count(), 3u);
    EXPECT_EQ(t.face_count(), 1u);
    EXPECT_EQ(loop_targets(t, t.fcon[0]), (std::vector<VertexId>{0, 1, 2}));
    for (VertexId v = 0; v < 3; ++v) {
        const HalfEdgeId handle = t.vcon[v];
        EXPECT_TRUE(t.halfedge_is_boundary(handle)) << v;
        EXPECT_EQ(t.hcon[twin(handle)].vertex, v) << "handle leaves its vertex";
    }
    // The boundary loop runs the other way round: 0 -> 2 -> 1.
    const HalfEdgeId b = t.vcon[0];
    EXPECT_EQ(loop_targets(t, b), (std::vector<VertexId>{2, 1, 0}));
    EXPECT_EQ(check_invariants(mesh), "");
    // New face and corner data are zero.
    EXPECT_EQ(mesh.fdata.flags, (std::vector<std::uint8_t>{0}));
    EXPECT_EQ(mesh.hdata.uvs.size(), 6u);
}

TEST(AddFace, NeighbourReusesTheSharedBoundaryHalfedge) {
    Mesh mesh = test_support::vertices_only(4);
    must_add(mesh, {0, 1, 2});
    const auto f = mesh.add_face({2, 1, 3});
    ASSERT_TRUE(f.has_value());
    const Topology& t = mesh.topology;
    EXPECT_EQ(t.edge_count(), 5u) << "the side 2 -> 1 reuses the existing edge";
    // One boundary loop of four half-edges.
    HalfEdgeId boundary = kNone;
    std::uint32_t boundary_count = 0;
    for (HalfEdgeId h = 0; h < t.halfedge_count(); ++h) {
        if (t.halfedge_is_boundary(h)) {
            boundary = h;
            ++boundary_count;
        }
    }
    EXPECT_EQ(boundary_count, 4u);
    EXPECT_EQ(t.face_halfedges(boundary).size(), 4u);
    EXPECT_EQ(check_invariants(mesh), "");
}

TEST(AddFace, ClosesAFanIntoAnInteriorVertex) {
    Mesh mesh = test_support::fan(6, /*closed=*/true);
    EXPECT_EQ(check_invariants(mesh), "");
    EXPECT_FALSE(mesh.topology.halfedge_is_boundary(mesh.topology.vcon[0]));
    EXPECT_EQ(mesh.topology.vertex_valence(0), 6u);
}

TEST(AddFace, FillsAHoleAndClosesTheCube) {
    Mesh mesh = test_support::cube();
    EXPECT_EQ(check_invariants(mesh), "");
    for (const HalfEdge& r : mesh.topology.hcon) EXPECT_NE(r.face, kNone);
    EXPECT_TRUE(mesh.check_subdividable().has_value());
}

TEST(AddFace, GridOfQuads) {
    Mesh mesh = test_support::grid(5, 4);
    EXPECT_EQ(mesh.face_count(), 20u);
    EXPECT_EQ(mesh.edge_count(), 5u * 5u + 4u * 6u);
    EXPECT_EQ(check_invariants(mesh), "");
}

// Centre vertex 0 carrying separate triangular wings (0, 1, 2), (0, 3, 4),
// (0, 5, 6), ...: one fan and one boundary gap per wing. Wing w has the
// boundary half-edges 2w+1 -> 0 (entering) and 0 -> 2w+2 (leaving).
Mesh winged_vertex(std::uint32_t wings) {
    Mesh mesh;
    mesh.add_vertex({0, 0, 0});
    for (std::uint32_t w = 0; w < wings; ++w) {
        mesh.add_vertex({static_cast<float>(w), 1, 0});
        mesh.add_vertex({static_cast<float>(w), 2, 0});
        must_add(mesh, {0, 2 * w + 1, 2 * w + 2});
    }
    return mesh;
}

std::uint32_t faces_around(const Mesh& mesh, VertexId v) {
    std::uint32_t faces = 0;
    VertexFaceCirculator around(mesh.topology, mesh.topology.vcon[v]);
    while (around.next()) ++faces;
    return faces;
}

// (1, 0, 6) enters the centre through wing 0's boundary and leaves through
// wing 2's, which lie in different gaps with wing 1 between them: wing 1 is
// relinked into the third gap and the face joins wings 0 and 2.
TEST(AddFace, RelinksAFanBetweenTheUsedGapsIntoAThirdGap) {
    Mesh mesh = winged_vertex(3);
    const auto f = mesh.add_face({1, 0, 6});
    ASSERT_TRUE(f.has_value()) << message(f.error());
    EXPECT_EQ(check_invariants(mesh), "");
    EXPECT_EQ(mesh.edge_count(), 10u) << "only the side 6 -> 1 is new";
    EXPECT_EQ(faces_around(mesh, 0), 4u);
    EXPECT_TRUE(mesh.topology.halfedge_is_boundary(mesh.topology.vcon[0]));
}

// (1, 0, 2) reuses both boundary sides of wing 0 at the centre: it would close
// wing 0 into a disc around the centre while wings 1 and 2 still hang off it,
// which no half-edge rotation can represent. With only two gaps the free-gap
// search already fails; with a third gap the relinking would cut the other
// wings off the centre, so the face is refused as well.
TEST(AddFace, RefusesAFaceThatClosesOneOfSeveralFans) {
    for (const std::uint32_t wings : {2u, 3u, 4u}) {
        SCOPED_TRACE(wings);
        Mesh mesh = winged_vertex(wings);
        const Mesh before = mesh.clone();
        EXPECT_EQ(mesh.add_face({1, 0, 2}), std::unexpected(TopologyError::FaceInvalidLinking));
        EXPECT_TRUE(mesh == before);
    }
}

// Closing the only fan of a vertex is fine: the vertex becomes interior.
TEST(AddFace, ClosingTheOnlyFanMakesTheVertexInterior) {
    Mesh mesh = test_support::fan(5, false);
    ASSERT_TRUE(mesh.add_face({0, 5, 1}).has_value());
    EXPECT_EQ(check_invariants(mesh), "");
    EXPECT_FALSE(mesh.topology.halfedge_is_boundary(mesh.topology.vcon[0]));
}

TEST(AddFace, FillsTheGapBetweenTwoFansWithoutRelinking) {
    Mesh mesh = test_support::two_triangles_sharing_vertex();
    // (0, 2, 1) and (0, 3, 4): 2 -> 0 and 0 -> 4 meet in one gap.
    ASSERT_TRUE(mesh.add_face({2, 0, 4}).has_value());
    EXPECT_EQ(check_invariants(mesh), "");
}

// A face whose two sides at a corner both exist covers the boundary
// half-edge leaving that corner. At a vertex with a second gap the handle
// must end on that gap's leaving half-edge, whichever of the two it was
// before, or boundary walks that start at the handle miss the vertex.
TEST(AddFace, KeepsTheHandleOfACornerWithAnotherGapOnTheBoundary) {
    struct Case {
        const char* name;
        std::array<VertexId, 3> face;
        VertexId handle_to;     // the centre's handle before: 0 -> handle_to
        VertexId remaining_to;  // the leaving half-edge of the gap left open
    };
    // Gaps at centre 0 of (0, 2, 1) and (0, 3, 4): 2 -> 0 -> 4 and 3 -> 0 -> 1.
    const Case cases[] = {
        {"upper gap, handle covered", {2, 0, 4}, 4, 1},
        {"upper gap, handle in the other gap", {2, 0, 4}, 1, 1},
        {"lower gap, handle covered", {3, 0, 1}, 1, 4},
        {"lower gap, handle in the other gap", {3, 0, 1}, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh = test_support::two_triangles_sharing_vertex();
        mesh.topology.vcon[0] = test_support::halfedge(mesh, 0, c.handle_to);
        ASSERT_EQ(check_invariants(mesh), "");
        ASSERT_TRUE(mesh.add_face(c.face).has_value());
        EXPECT_EQ(mesh.topology.vcon[0], test_support::halfedge(mesh, 0, c.remaining_to));
        EXPECT_EQ(check_invariants(mesh), "");
    }
}

struct RefusalCase {
    const char* name;
    Mesh (*build)();
    std::vector<VertexId> face;
    TopologyError expected;
};

Mesh single_triangle() {
    Mesh mesh = test_support::vertices_only(4);
    must_add(mesh, {0, 1, 2});
    return mesh;
}
Mesh closed_fan() {
    Mesh mesh = test_support::fan(6, true);
    mesh.add_vertex({5, 5, 0});
    return mesh;
}
Mesh three_vertices() { return test_support::vertices_only(3); }
Mesh two_wings() { return winged_vertex(2); }

// A triangle whose vertex 0 has an out-of-range handle.
Mesh broken_handle() {
    Mesh mesh = test_support::vertices_only(4);
    must_add(mesh, {0, 1, 2});
    mesh.topology.vcon[3] = 1000;
    return mesh;
}

TEST(AddFace, EveryRefusalLeavesTheMeshUnchanged) {
    const RefusalCase cases[] = {
        {"same triangle twice", single_triangle, {0, 1, 2}, TopologyError::ComplexEdge},
        {"repeated vertex", three_vertices, {0, 1, 0, 2}, TopologyError::FaceNonUniqueVertices},
        {"repeated vertex, long face",
         three_vertices,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 2},
         TopologyError::FaceNonUniqueVertices},
        {"vertex id equal to the count", three_vertices, {0, 1, 3}, TopologyError::InvalidHandle},
        {"vertex id kNone", three_vertices, {0, kNone, 1}, TopologyError::InvalidHandle},
        {"closed vertex", closed_fan, {0, 7, 1}, TopologyError::ComplexVertex},
        {"closed vertex, not the first corner", closed_fan, {7, 0, 2}, TopologyError::ComplexVertex},
        {"side already has a face", closed_fan, {7, 2, 0}, TopologyError::ComplexEdge},
        {"no free gap", two_wings, {1, 0, 2}, TopologyError::FaceInvalidLinking},
        {"handle out of range", broken_handle, {3, 0, 2}, TopologyError::InvalidHandle},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh = c.build();
        const Mesh before = mesh.clone();
        const auto result = mesh.add_face(c.face);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.expected);
        EXPECT_EQ(static_cast<int>(result.error()), static_cast<int>(c.expected));
        EXPECT_TRUE(mesh == before);
    }
}

TEST(AddFace, RefusesToWriteThroughADamagedNeighbourhood) {
    // A corner whose existing side has an out-of-range prev link: the face
    // would link through it, so it is refused before anything is written.
    Mesh mesh = test_support::vertices_only(4);
    must_add(mesh, {0, 1, 2});
    const HalfEdgeId side = mesh.topology.vcon[1];  // 1 -> 0, boundary
    ASSERT_EQ(mesh.topology.hcon[side].vertex, 0u);
    mesh.topology.hcon[side].prev = 77;
    const Mesh before = mesh.clone();
    EXPECT_EQ(mesh.add_face({1, 0, 3}), std::unexpected(TopologyError::InvalidHandle));
    EXPECT_TRUE(mesh == before);
}

TEST(AddFace, LongFacesSpillToTheHeap) {
    Mesh mesh = test_support::vertices_only(20);
    std::vector<VertexId> ids(20);
    for (VertexId v = 0; v < 20; ++v) ids[v] = v;
    ASSERT_TRUE(mesh.add_face(ids).has_value());
    EXPECT_EQ(mesh.topology.face_halfedges(mesh.topology.fcon[0]).size(), 20u);
    EXPECT_EQ(check_invariants(mesh), "");
}

TEST(AddFaceDeathTest, FewerThanThreeVerticesIsACallerError) {
    Mesh mesh = test_support::vertices_only(3);
    EXPECT_DEATH((void)mesh.add_face(std::vector<VertexId>{0, 1}), "assertion failed: n > 2");
}

TEST(AdjustOutgoingHalfedge, PicksABoundaryHalfedge) {
    Mesh mesh = test_support::vertices_only(4);
    must_add(mesh, {0, 1, 2});
    Topology& t = mesh.topology;
    const HalfEdgeId boundary = t.vcon[0];
    t.vcon[0] = t.hcon[twin(boundary)].next;  // the interior half-edge 0 -> 1
    ASSERT_FALSE(t.halfedge_is_boundary(t.vcon[0]));
    t.adjust_outgoing_halfedge(0);
    EXPECT_EQ(t.vcon[0], boundary);
    // No-ops: an isolated vertex, an id out of range, an interior vertex.
    t.adjust_outgoing_halfedge(3);
    EXPECT_EQ(t.vcon[3], kNone);
    t.adjust_outgoing_halfedge(99);
    Mesh closed = test_support::fan(5, true);
    const HalfEdgeId interior = closed.topology.vcon[0];
    closed.topology.adjust_outgoing_halfedge(0);
    EXPECT_EQ(closed.topology.vcon[0], interior);
}

}  // namespace
}  // namespace tv::editmesh
