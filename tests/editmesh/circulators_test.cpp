/*
 * Exercises the iterators that walk around a vertex and the walk along a face loop, on small
 * meshes with known numbering. A vertex walk starts from the half-edge stored in vcon and steps
 * from h to hcon[twin(h)].next. The drain helper runs an iterator to its end, and sorted removes
 * the dependence on which half-edge the walk started from. Some tests overwrite next links to
 * check that walks still end on broken topology.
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

// The loop has no limit of its own, so a walk that never ended would hang the test instead of
// failing it.
template <class Iter>
std::vector<std::uint32_t> drain(Iter it) {
    std::vector<std::uint32_t> out;
    while (auto x = it.next()) out.push_back(*x);
    // An ended iterator stays ended.
    EXPECT_FALSE(it.next().has_value());
    return out;
}

// Works on its own copy, so the rotation test can still read the unsorted order afterwards.
std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(VertexFaceCirculator, BoundaryVertexWithTwoFaces) {
    const Mesh mesh = test_support::grid(2, 1);  // vertex 1: bottom middle, faces 0 and 1
    const Topology& t = mesh.topology;
    EXPECT_EQ(sorted(drain(VertexFaceCirculator(t, t.vcon[1]))), (std::vector<std::uint32_t>{0, 1}));
}

TEST(VertexFaceCirculator, InteriorVertexVisitsEachFaceOnceInRotation) {
    const Mesh mesh = test_support::fan(6, true);
    const Topology& t = mesh.topology;
    const auto faces = drain(VertexFaceCirculator(t, t.vcon[0]));
    ASSERT_EQ(faces.size(), 6u);
    EXPECT_EQ(sorted(faces), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    // Rotation order: consecutive faces share an edge at the vertex.
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const FaceId a = faces[i];
        const FaceId b = faces[(i + 1) % faces.size()];
        // Either turning direction is accepted, and the modulo closes the ring: a = 5, b = 0
        // passes because (5 + 1) % 6 is 0.
        EXPECT_EQ((a + 1) % 6 == b || (b + 1) % 6 == a, true) << a << " " << b;
    }
}

TEST(VertexFaceCirculator, SkipsBoundaryGapsBetweenFans) {
    const Mesh mesh = test_support::two_triangles_sharing_vertex();
    const Topology& t = mesh.topology;
    EXPECT_EQ(sorted(drain(VertexFaceCirculator(t, t.vcon[0]))), (std::vector<std::uint32_t>{0, 1}));
}

TEST(VertexFaceCirculator, WireEdgesAndMissingHandlesYieldNothing) {
    Mesh mesh = test_support::vertices_only(3);
    test_support::add_wire_edge(mesh, 0, 1);
    const Topology& t = mesh.topology;
    EXPECT_TRUE(drain(VertexFaceCirculator(t, t.vcon[0])).empty());
    EXPECT_TRUE(drain(VertexFaceCirculator(t, t.vcon[2])).empty());
    // The single wire edge gives two half-edges, so 1234 lies outside the arrays.
    EXPECT_TRUE(drain(VertexFaceCirculator(t, 1234)).empty());
}

TEST(VertexFaceCirculator, EndsOnADamagedRotation) {
    Mesh mesh = test_support::fan(5, true);
    Topology& t = mesh.topology;
    // A rotation that never returns to its start still ends.
    const HalfEdgeId second = t.hcon[twin(t.vcon[0])].next;
    // The step from second now leads back to second, so the walk repeats it and never meets
    // vcon[0] again.
    t.hcon[twin(second)].next = second;
    EXPECT_LE(drain(VertexFaceCirculator(t, t.vcon[0])).size(), t.halfedge_count());
    // So does one that runs off the arrays.
    t.hcon[twin(second)].next = 5000;
    // The two are the faces at vcon[0] and second; the step after them lands on 5000 and ends the
    // walk.
    EXPECT_EQ(drain(VertexFaceCirculator(t, t.vcon[0])).size(), 2u);
}

TEST(VertexHalfedgeCirculator, VisitsEveryOutgoingHalfedge) {
    const Mesh mesh = test_support::fan(4, false);
    const Topology& t = mesh.topology;
    const auto out = drain(VertexHalfedgeCirculator(t, t.vcon[0]));
    // Three faces but four spokes: the outgoing half-edge without a face counts too.
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(out.front(), t.vcon[0]);
    for (const HalfEdgeId h : out) EXPECT_EQ(t.hcon[twin(h)].vertex, 0u);
}

TEST(VertexFacesIter, WalksTheGivenCorners) {
    const Mesh mesh = test_support::fan(6, true);
    const Topology& t = mesh.topology;
    // This iterator takes half-edges that enter the vertex, unlike the circulators above, hence
    // the twin.
    const HalfEdgeId first = twin(t.vcon[0]);  // enters the centre
    EXPECT_TRUE(drain(VertexFacesIter(t, first, 0)).empty());
    const auto six = drain(VertexFacesIter(t, first, 6));
    EXPECT_EQ(sorted(six), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    // Compared unsorted: a smaller count must give a prefix of the same walk.
    EXPECT_EQ(drain(VertexFacesIter(t, first, 2)), (std::vector<std::uint32_t>{six[0], six[1]}));
}

TEST(VertexFacesIter, CornerWithoutFaceUsesUpAStep) {
    const Mesh mesh = test_support::fan(3, false);  // centre with faces 0 and 1 and a gap
    const Topology& t = mesh.topology;
    // Start at the boundary half-edge entering the centre: it has no face.
    const HalfEdgeId boundary_in = t.hcon[t.vcon[0]].prev;
    ASSERT_TRUE(t.halfedge_is_boundary(boundary_in));
    EXPECT_EQ(drain(VertexFacesIter(t, boundary_in, 1)).size(), 0u);
    // Three steps, one spent on the gap, leave two faces.
    EXPECT_EQ(drain(VertexFacesIter(t, boundary_in, 3)).size(), 2u);
}

TEST(FaceLoopWalk, CollectsTheLoopAndStopsOnBadIds) {
    Mesh mesh = test_support::grid(1, 1);
    Topology& t = mesh.topology;
    const auto loop = t.face_halfedges_vec(t.fcon[0]);
    ASSERT_EQ(loop.size(), 4u);
    EXPECT_EQ(loop[0], t.fcon[0]);
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) EXPECT_EQ(t.hcon[loop[i]].next, loop[i + 1]);
    EXPECT_TRUE(t.face_halfedges_vec(kNone).empty()) << "invalid start";
    t.hcon[loop[1]].next = 99;
    // The bad id is itself collected before the walk stops, so callers can find an out-of-range
    // last entry.
    EXPECT_EQ(t.face_halfedges_vec(loop[0]), (std::vector<HalfEdgeId>{loop[0], loop[1], 99}));
}

}  // namespace
}  // namespace tv::editmesh
