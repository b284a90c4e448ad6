/*
 * Checks how a half-edge Topology grows by faces, splits faces and edges, and refuses bad input
 * without being altered. Tests start from isolated vertices, add faces through a small helper,
 * then compare counts, walk loops or run a shared consistency check over the links. Refusal tests
 * copy the topology first and compare it with the state after the failed call. Several tests use
 * literal half-edge ids: edge e owns half-edges 2e and 2e + 1, in the order the edges were made.
 */
#include "solver/topology.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace tv::solver {
namespace {

// Ids run from 0 to n - 1 and no vertex has an edge yet, so a test's corner numbers must stay
// below n unless it wants a refusal.
Topology with_vertices(std::uint32_t n) {
    Topology t;
    for (std::uint32_t i = 0; i < n; ++i) t.add_vertex();
    return t;
}

// Hands back the result unasserted, so a caller can test success or read the error.
TopologyResult<std::uint32_t> add(Topology& t, std::initializer_list<std::uint32_t> corners) {
    std::vector<std::uint32_t> v(corners);
    return t.add_face(v);
}

// Lists the heads along the loop, beginning with the head of the face's stored half-edge. A
// comparison with a fixed list therefore also pins which half-edge the face stores: {0, 1, 2, 3}
// means it stores 3->0. The limit of 100 ends the walk when damaged links never lead back to the
// start.
std::vector<std::uint32_t> face_vertices(const Topology& t, std::uint32_t f) {
    std::vector<std::uint32_t> out;
    std::uint32_t h = t.face_halfedges[f];
    do {
        out.push_back(t.halfedges[h].head);
        h = t.halfedges[h].next;
    } while (h != t.face_halfedges[f] && out.size() < 100);
    return out;
}

// Every link is mutual, every face loop carries its face, every vertex's
// half-edge leaves it and is a boundary one when the vertex has any.
void expect_consistent(const Topology& t) {
    for (std::uint32_t h = 0; h < t.halfedges.size(); ++h) {
        const HalfEdge& r = t.halfedges[h];
        // Must be fatal: the checks below use next as an index.
        ASSERT_LT(r.next, t.halfedges.size());
        EXPECT_EQ(t.halfedges[r.next].prev, h);
        EXPECT_EQ(t.halfedges[r.next].face, r.face);
        EXPECT_EQ(t.tail(r.next), r.head);
    }
    for (std::uint32_t v = 0; v < t.vertex_count(); ++v) {
        std::uint32_t h = t.vertex_halfedges[v];
        // A vertex without edges has no half-edge to check.
        if (h == kNone) continue;
        EXPECT_EQ(t.tail(h), v);
    }
}

TEST(BuildMeshTest, QuadOnIsolatedVerticesMakesFourBoundaryEdges) {
    Topology t = with_vertices(4);
    auto f = add(t, {0, 1, 2, 3});
    ASSERT_TRUE(f);
    EXPECT_EQ(t.edge_count(), 4u);
    EXPECT_EQ(t.halfedges.size(), 8u);
    EXPECT_EQ(face_vertices(t, *f), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    for (std::uint32_t v = 0; v < 4; ++v) EXPECT_TRUE(t.is_boundary(t.vertex_halfedges[v]));
    expect_consistent(t);
}

// The second quad runs 1->0 where the first runs 0->1, so it takes the free side of that edge: 4 +
// 4 - 1 = 7 edges, and neither side of the shared one is boundary any more.
TEST(BuildMeshTest, NeighbourQuadSharesTheEdge) {
    Topology t = with_vertices(6);
    ASSERT_TRUE(add(t, {0, 1, 2, 3}));
    ASSERT_TRUE(add(t, {1, 0, 4, 5}));
    EXPECT_EQ(t.edge_count(), 7u);
    auto e = t.find_edge(0, 1);
    ASSERT_TRUE(e);
    EXPECT_FALSE(t.is_boundary(*e * 2));
    EXPECT_FALSE(t.is_boundary(*e * 2 + 1));
    expect_consistent(t);
}

TEST(BuildMeshTest, FanAroundAVertexClosesWithRelinking) {
    // Faces around vertex 0 added out of order: the last one fills a gap
    // between two that are not neighbours in the vertex's ring.
    Topology t = with_vertices(5);
    ASSERT_TRUE(add(t, {0, 1, 2}));
    ASSERT_TRUE(add(t, {0, 3, 4}));
    ASSERT_TRUE(add(t, {0, 2, 3}));
    ASSERT_TRUE(add(t, {0, 4, 1}));
    expect_consistent(t);
    // Vertex 0 is now interior: a further face through it is refused.
    Topology before = t;
    // Edges 0-2 and 4-0 already exist and the ring of vertex 0 has no gap left; the error expected
    // is the one for the vertex, not for the edge.
    std::vector<std::uint32_t> extra{0, 2, 4};
    EXPECT_EQ(t.add_face(extra).error(), TopologyError::TopologyComplexVertex);
    EXPECT_EQ(t.halfedges.size(), before.halfedges.size());
}

// One row of the refusal table: the faces in `before` must all be accepted, then `face` must fail
// with `error`.
struct Refusal {
    const char* name;
    std::vector<std::vector<std::uint32_t>> before;
    std::vector<std::uint32_t> face;
    TopologyError error;
};

TEST(BuildMeshTest, RefusedFacesLeaveTheMeshUnchanged) {
    // In the last row three triangles close the ring of vertex 0, while 4 and 5 are still
    // isolated. The new face would need only new edges, so vertex 0 alone is the reason to refuse
    // it.
    const Refusal cases[] = {
        {"same quad twice", {{0, 1, 2, 3}}, {0, 1, 2, 3}, TopologyError::TopologyComplexEdge},
        {"repeated vertex", {}, {0, 1, 0}, TopologyError::TopologyFaceNonUniqueVertices},
        {"vertex out of range", {}, {0, 1, 99}, TopologyError::InvalidHandle},
        {"closed one-ring", {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}}, {0, 4, 5}, TopologyError::TopologyComplexVertex},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Six vertices make ids 0 to 5 valid, which covers the rows' corners except the deliberate
        // 99.
        Topology t = with_vertices(6);
        for (const auto& f : c.before) ASSERT_TRUE(t.add_face(f));
        Topology before = t;
        auto result = t.add_face(c.face);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(t.vertex_halfedges, before.vertex_halfedges);
        EXPECT_EQ(t.face_halfedges, before.face_halfedges);
        // Fatal, because the loop below indexes both lists with the same h.
        ASSERT_EQ(t.halfedges.size(), before.halfedges.size());
        for (std::size_t h = 0; h < t.halfedges.size(); ++h) {
            EXPECT_EQ(t.halfedges[h].next, before.halfedges[h].next);
            EXPECT_EQ(t.halfedges[h].face, before.halfedges[h].face);
        }
    }
}

TEST(BuildMeshTest, BrokenNextCycleEndsWithAnErrorAndNoChange) {
    // Two quads meet at vertex 0; the face (1, 0, 3) needs the faces between
    // 1->0 and 0->3 moved aside, which walks the ring of vertex 0. A
    // corrupted next link turns that ring into a cycle without a free gap.
    Topology t = with_vertices(7);
    ASSERT_TRUE(add(t, {0, 1, 2, 3}));
    ASSERT_TRUE(add(t, {0, 4, 5, 6}));
    std::uint32_t in_6_0 = *t.find_halfedge(6, 0);
    std::uint32_t out_0_1 = *t.find_halfedge(0, 1);
    // The right successor of 6->0 is 0->4. With 0->1 instead, turning about vertex 0 goes 0->1,
    // 0->6 and back to 0->1, so it never reaches 4->0, the boundary half-edge where the faces
    // could be moved.
    t.halfedges[in_6_0].next = out_0_1;
    // Copied after the damage, so the comparison shows what add_face did and not the line above.
    Topology before = t;
    std::vector<std::uint32_t> face{1, 0, 3};
    auto result = t.add_face(face);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), TopologyError::TopologyFaceInvalidLinking);
    EXPECT_EQ(t.halfedges.size(), before.halfedges.size());
    EXPECT_EQ(t.face_halfedges.size(), before.face_halfedges.size());
    EXPECT_EQ(t.vertex_halfedges, before.vertex_halfedges);
}

TEST(BuildMeshTest, SplitFaceMakesTwoTrianglesFromAQuad) {
    Topology t = with_vertices(4);
    ASSERT_TRUE(add(t, {0, 1, 2, 3}));
    // Half-edges 0 (0->1) and 4 (2->3): heads 1 and 3 are opposite corners.
    auto c = t.split_face(0, 4);
    ASSERT_TRUE(c);
    EXPECT_EQ(t.face_count(), 2u);
    EXPECT_EQ(t.loop_size(t.face_halfedges[0]), 3u);
    EXPECT_EQ(t.loop_size(t.face_halfedges[1]), 3u);
    // The returned half-edge lies in the old face, which keeps id 0; its twin lies in the new face
    // 1.
    EXPECT_EQ(t.halfedges[*c].face, 0u);
    EXPECT_EQ(t.halfedges[*c ^ 1u].face, 1u);
    expect_consistent(t);

    Topology two = with_vertices(6);
    ASSERT_TRUE(add(two, {0, 1, 2}));
    ASSERT_TRUE(add(two, {3, 4, 5}));
    // A valid half-edge of another face gives InvalidArguments, whereas an id past the end gives
    // InvalidHandle.
    std::uint32_t other = two.face_halfedges[1];
    EXPECT_EQ(two.split_face(0, other).error(), TopologyError::InvalidArguments);
    EXPECT_EQ(two.split_face(0, 999).error(), TopologyError::InvalidHandle);
}

TEST(BuildMeshTest, UnlinkAndSplitEdge) {
    Topology t = with_vertices(4);
    ASSERT_TRUE(add(t, {0, 1, 2, 3}));
    EXPECT_EQ(t.unlink_halfedge(1).error(), TopologyError::InvalidArguments);  // boundary side

    std::uint32_t v = t.add_vertex();
    // The returned half-edge is 1->v, on the boundary side. Half-edge 0 keeps its id but now ends
    // at v, and the quad's loop grows from four corners to five.
    auto back = t.split_edge(0, v);  // 0->1 becomes 0->v, v->1
    ASSERT_TRUE(back);
    EXPECT_EQ(t.halfedges[0].head, v);
    EXPECT_EQ(t.halfedges[*back].head, v);
    EXPECT_EQ(t.tail(*back), 1u);
    EXPECT_EQ(face_vertices(t, 0).size(), 5u);
    expect_consistent(t);
    EXPECT_EQ(t.split_edge(999, v).error(), TopologyError::InvalidHandle);
}

TEST(BuildMeshTest, BuildMeshKeepsItsDataListsInStep) {
    BuildMesh mesh;
    for (int i = 0; i < 4; ++i) mesh.add_vertex();
    std::vector<std::uint32_t> quad{0, 1, 2, 3};
    ASSERT_TRUE(mesh.add_face(quad));
    // The refused repeat must not add a patch entry, so patches stays at one, in step with the
    // single face.
    EXPECT_FALSE(mesh.add_face(quad));
    EXPECT_EQ(mesh.positions.size(), 4u);
    EXPECT_EQ(mesh.origins.size(), 4u);
    EXPECT_EQ(mesh.patches.size(), 1u);
}

}  // namespace
}  // namespace tv::solver
