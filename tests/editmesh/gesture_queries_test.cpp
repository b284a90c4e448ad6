/*
 * Exercises boundary and shared-face lookups, the count of face changes along a pointer stroke,
 * and two edits that move a ring mark within the edge flags. Small meshes are built with known
 * vertex numbers, and edges are mostly found by their end vertices, so few expectations depend on
 * edge numbering. Lookups are checked against tables or single calls, including how a valid but
 * empty answer differs from an error. The ring tests run as sequences on one mesh, where a step
 * starts from the flags the step before it left, so their calls can't be reordered freely.
 */
#include "editmesh/gesture_queries.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::edge;
using test_support::halfedge;

// Copies into a std::vector so that results can be sorted and compared with plain vector literals.
std::vector<VertexId> as_vector(const SmallVector<VertexId, 2>& values) { return {values.begin(), values.end()}; }

// --- Topology::edge_boundary_halfedge_at -------------------------------------------

TEST(EdgeBoundaryHalfedgeAt, AnswersTheBoundaryHalfedgeAndItsDirection) {
    //   3 --- 4 --- 5
    //   |  0  |  1  |
    //   0 --- 1 --- 2
    Mesh mesh = test_support::grid(2, 1);
    // A valid id without edges gives InvalidArguments, while 7, the first id past the end, gives
    // InvalidHandle. The loose vertex lets the rows tell the two apart.
    mesh.add_vertex({5, 5, 0});  // 6: no edges
    const Topology& t = mesh.topology;
    using Answer = Topology::BoundaryHalfedgeAt;
    struct Row {
        const char* name;
        VertexId v;
        EdgeId e;
        TopologyResult<Answer> expected;
    };
    // Faces run counter-clockwise, so face 0 owns 3 -> 0 and 0 -> 1, and the boundary half-edges
    // are the twins 0 -> 3 and 1 -> 0. Edge 0-3 therefore gives the same half-edge from both ends,
    // and the flag is true at 0, where it leaves, and false at 3, where it arrives.
    const Row rows[] = {
        {"boundary half-edge leaving v", 0, edge(mesh, 0, 3), Answer{0, halfedge(mesh, 0, 3), true}},
        {"boundary half-edge reaching v", 3, edge(mesh, 0, 3), Answer{3, halfedge(mesh, 0, 3), false}},
        {"bottom edge, from 1", 1, edge(mesh, 0, 1), Answer{1, halfedge(mesh, 1, 0), true}},
        {"interior edge", 1, edge(mesh, 1, 4), std::unexpected(TopologyError::InvalidArguments)},
        {"boundary edge not at v", 0, edge(mesh, 1, 2), std::unexpected(TopologyError::InvalidArguments)},
        {"vertex without edges", 6, edge(mesh, 0, 1), std::unexpected(TopologyError::InvalidArguments)},
        {"vertex out of range", 7, 0, std::unexpected(TopologyError::InvalidHandle)},
        {"edge out of range", 0, t.edge_count(), std::unexpected(TopologyError::InvalidHandle)},
        {"edge id that would wrap", 0, 0x80000000u, std::unexpected(TopologyError::InvalidHandle)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(t.edge_boundary_halfedge_at(row.v, row.e), row.expected);
    }

    // An interior vertex is refused whatever the edge.
    const Mesh big = test_support::grid(2, 2);
    EXPECT_EQ(big.topology.edge_boundary_halfedge_at(4, edge(big, 0, 1)),
              std::unexpected(TopologyError::InvalidArguments));
}

// --- Topology::boundary_edge_neighbours and shared_boundary_neighbour ----------------

TEST(BoundaryEdgeNeighbours, CollectsTargetsOfBoundaryEdgesInRotationOrder) {
    const Mesh mesh = test_support::grid(2, 2);
    const Topology& t = mesh.topology;
    // Corner 0 and side vertex 1; vertex 4 is interior.
    const auto corner = t.boundary_edge_neighbours(0);
    ASSERT_TRUE(corner.has_value());
    EXPECT_EQ(corner->size(), 2u);
    // A half-edge stores the vertex it points to, so the first neighbour must be the target of the
    // vertex's own handle half-edge.
    EXPECT_EQ(as_vector(*corner).front(), t.hcon[t.vcon[0]].vertex) << "starts at the handle";
    const auto side = t.boundary_edge_neighbours(1);
    ASSERT_TRUE(side.has_value());
    // Sorted because where the rotation starts depends on the handle of vertex 1; this check is
    // about which neighbours are found. Vertex 4 is also joined to 1, but by an interior edge, so
    // it must be absent.
    std::vector<VertexId> sorted = as_vector(*side);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<VertexId>{0, 2}));
    // An interior vertex succeeds with an empty list. That differs from the loose vertex below,
    // which has no edges to rotate through and is an error.
    EXPECT_EQ(t.boundary_edge_neighbours(4).value().size(), 0u);

    EXPECT_EQ(t.boundary_edge_neighbours(9), std::unexpected(TopologyError::InvalidHandle));
    // The 1 x 1 grid has vertices 0 to 3, so the loose one is 4.
    Mesh with_loose = test_support::grid(1, 1);
    with_loose.add_vertex({});
    EXPECT_EQ(with_loose.topology.boundary_edge_neighbours(4), std::unexpected(TopologyError::InvalidArguments));

    // Two fans at vertex 0: four boundary neighbours, beyond the inline two.
    const Mesh bow = test_support::two_triangles_sharing_vertex();
    const auto four = bow.topology.boundary_edge_neighbours(0);
    ASSERT_TRUE(four.has_value());
    std::vector<VertexId> all = as_vector(*four);
    // The order between the two fans is left open; what matters is that neither fan is skipped and
    // nothing is lost past the inline capacity.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<VertexId>{1, 2, 3, 4}));
}

TEST(SharedBoundaryNeighbour, ThirdCornerCountsOnlyWhenBothItsEdgesAreBoundary) {
    //        0
    //       / \       one triangle: 1 and 2 share 0
    //      1 - 2
    Mesh one = test_support::vertices_only(3);
    test_support::must_add(one, {0, 1, 2});
    EXPECT_EQ(one.topology.shared_boundary_neighbour(1, 2), VertexId{0});

    //   3 --- 2       triangles (0, 1, 2) and (0, 2, 3): the edge 0-2 is
    //   | \   |       interior, so 1 and 2 share no boundary neighbour.
    //   |   \ |
    //   0 --- 1
    Mesh two;
    for (const Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}}) two.add_vertex(p);
    test_support::must_add(two, {0, 1, 2});
    test_support::must_add(two, {0, 2, 3});
    // The boundary neighbours are {0, 2} for vertex 1 and {1, 3} for vertex 2. No shared neighbour
    // is a successful kNone; the out-of-range id 7 below is an error instead.
    EXPECT_EQ(two.topology.shared_boundary_neighbour(1, 2), kNone);
    EXPECT_EQ(two.topology.shared_boundary_neighbour(1, 7), std::unexpected(TopologyError::InvalidHandle));

    // An interior vertex has no boundary neighbours to share.
    const Mesh grid = test_support::grid(2, 2);
    // Vertex 1 has the boundary neighbours 0 and 2, but the empty list of vertex 4 leaves nothing
    // to match.
    EXPECT_EQ(grid.topology.shared_boundary_neighbour(4, 1), kNone);
}

// --- Mesh::shared_face ---------------------------------------------------------------

TEST(SharedFace, FindsTheFaceHoldingBothVertices) {
    //   6 --- 7 --- 8
    //   |  2  |  3  |
    //   3 --- 4 --- 5
    //   |  0  |  1  |
    //   0 --- 1 --- 2
    Mesh mesh = test_support::grid(2, 2);
    mesh.add_vertex({});  // 9: no edges
    struct Row {
        const char* name;
        VertexId u;
        VertexId w;
        std::optional<FaceId> expected;
    };
    // Unlike the topology queries above, this one has no error value: a loose vertex, an id out of
    // range and a pair without a common face all give nullopt. Both argument orders are tried, as
    // are loose vertices in either position.
    const Row rows[] = {
        {"opposite corners of a quad", 0, 4, 0}, {"opposite corners, other way", 4, 0, 0},
        {"neighbours on one face", 1, 2, 1},     {"on no common face", 0, 8, std::nullopt},
        {"u without edges", 9, 0, std::nullopt}, {"w without edges", 0, 9, std::nullopt},
        {"u out of range", 10, 0, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mesh.shared_face(row.u, row.w), row.expected);
    }
    // Around an interior vertex the first face in rotation from its handle
    // that holds w wins.
    const auto shared = mesh.shared_face(4, 1);
    ASSERT_TRUE(shared.has_value());
    // Faces 0 and 1 both hold 4 and 1, so either is right; which comes first depends on the handle
    // of vertex 4.
    EXPECT_TRUE(*shared == 0 || *shared == 1);
}

// --- stroke_face_crossings -------------------------------------------------------------

TEST(StrokeFaceCrossings, CountsFaceChangesAndListsTheFirstTwoFaces) {
    // The "pick": the face id is the sample's x when x >= 0, nothing below.
    const FaceUnderPointer pick = [](float x, float) -> std::optional<FaceId> {
        if (x < 0.0f) return std::nullopt;
        return static_cast<FaceId>(x);
    };
    struct Row {
        const char* name;
        std::vector<float> xs;
        std::vector<FaceId> faces;
        std::uint32_t changes;
    };
    // Counting starts from "no face", so entering the first face is already a change, as is
    // leaving the mesh. For {4, 4, 7, 7, -1} the changes are none to 4, 4 to 7 and 7 to none,
    // which makes 3. The count goes on after the list is full: {4, 7, 9, 9} also has 3 changes,
    // though 9 is not listed.
    const Row rows[] = {
        {"no samples", {}, {}, 0},
        {"stays on one face", {4, 4, 4}, {4}, 1},
        {"entirely off the mesh", {-1, -1}, {}, 0},
        {"A, then B, then off", {4, 4, 7, 7, -1}, {4, 7}, 3},
        {"starts off, enters A", {-1, 4, 4}, {4}, 1},
        {"A, off, A again", {4, -1, 4}, {4}, 3},
        {"A, B, A: A is listed once", {4, 7, 4}, {4, 7}, 3},
        {"only two faces are listed", {4, 7, 9, 9}, {4, 7}, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Vec2> samples;
        for (const float x : row.xs) samples.push_back({x, 0.0f});
        std::uint32_t picks = 0;
        // Wraps the pick to count its calls, so that a second pick of the same sample, or a
        // skipped one, fails the test even when the faces come out right.
        const FaceUnderPointer counting = [&](float x, float y) {
            ++picks;
            return pick(x, y);
        };
        const StrokeFaceCrossings crossings = stroke_face_crossings(counting, samples);
        EXPECT_EQ(std::vector<FaceId>(crossings.faces.begin(), crossings.faces.end()), row.faces);
        EXPECT_EQ(crossings.changes, row.changes);
        EXPECT_EQ(picks, row.xs.size()) << "one pick per sample";
    }
}

// The table above keeps y at 0 and its pick ignores y, so swapped or altered coordinates could go
// unnoticed there. Here the points must arrive unchanged and in order, negative y included.
TEST(StrokeFaceCrossings, PassesTheSamplePointToThePick) {
    std::vector<Vec2> seen;
    const FaceUnderPointer recording = [&](float x, float y) -> std::optional<FaceId> {
        seen.push_back({x, y});
        return std::nullopt;
    };
    const std::vector<Vec2> samples = {{1.5f, 2.5f}, {3.0f, -4.0f}};
    stroke_face_crossings(recording, samples);
    EXPECT_EQ(seen, samples);
}

// --- Mesh::toggle_ring_mark --------------------------------------------------------------

TEST(ToggleRingMark, MarksTheClickedEdgeAndClearsFromAnyEdgeOfTheRing) {
    //   4 --- 5 --- 6 --- 7
    //   |  0  |  1  |  2  |      the ring across 1-5 holds the edges
    //   0 --- 1 --- 2 --- 3      0-4, 1-5, 2-6 and 3-7
    Mesh mesh = test_support::grid(3, 1);
    const EdgeId ring[] = {edge(mesh, 0, 4), edge(mesh, 1, 5), edge(mesh, 2, 6), edge(mesh, 3, 7)};
    const EdgeId across = edge(mesh, 1, 2);  // on the other ring of face 1
    // A seam bit on a ring edge shows later that clearing removes the ring mark alone and doesn't
    // reset the whole flag value.
    mesh.edata.flags[ring[3]] = kEdgeSeam;
    const Mesh untouched = mesh.clone();
    // Captures the mesh by reference, so every call reads the current flags, also after later
    // toggles.
    const auto marked = [&](EdgeId e) { return (mesh.edata.flags[e] & kEdgeRingMark) != 0; };

    mesh.toggle_ring_mark(ring[1]);
    for (const EdgeId e : ring) EXPECT_EQ(marked(e), e == ring[1]) << e;
    EXPECT_EQ(mesh.topology, untouched.topology);

    // Another ring is independent.
    mesh.toggle_ring_mark(across);
    EXPECT_TRUE(marked(across));
    EXPECT_TRUE(marked(ring[1]));

    // Clicking another edge of the marked ring clears the whole ring.
    mesh.toggle_ring_mark(ring[3]);
    for (const EdgeId e : ring) EXPECT_FALSE(marked(e)) << e;
    EXPECT_EQ(mesh.edata.flags[ring[3]], kEdgeSeam) << "other bits stay";
    EXPECT_TRUE(marked(across));

    // Ring marks that are several on one ring (from older edits) go
    // together too.
    mesh.edata.flags[ring[0]] |= kEdgeRingMark;
    mesh.edata.flags[ring[2]] |= kEdgeRingMark;
    mesh.toggle_ring_mark(ring[1]);
    for (const EdgeId e : ring) EXPECT_FALSE(marked(e)) << e;
}

TEST(ToggleRingMark, ClosedRingsAndRingsEndingAtOtherFaces) {
    // A cylinder of four quads: the ring across a side edge is closed.
    Mesh tube;
    // Vertices 0 to 3 form the bottom circle and 4 to 7 the top one. The integer division i / 4
    // gives the height 0 or 1, and i % 4 repeats the angles.
    for (std::uint32_t i = 0; i < 8; ++i) {
        const double angle = std::numbers::pi / 2 * (i % 4);
        tube.add_vertex(
            {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), static_cast<float>(i / 4)});
    }
    // The modulo closes the tube: for i = 3 the quad is (3, 0, 4, 7), which shares side 0-4 with
    // the first quad.
    for (std::uint32_t i = 0; i < 4; ++i) test_support::must_add(tube, {i, (i + 1) % 4, 4 + (i + 1) % 4, 4 + i});
    const EdgeId side = edge(tube, 0, 4);
    tube.toggle_ring_mark(side);
    tube.toggle_ring_mark(edge(tube, 2, 6));  // same ring, opposite side
    // Zero flags show that both clicks reached the same ring. Had the walk stopped short of 2-6,
    // both edges would now be marked. It must also end on a ring without a boundary.
    for (EdgeId e = 0; e < tube.edge_count(); ++e) EXPECT_EQ(tube.edata.flags[e], 0) << e;

    // A ring that ends at a triangle includes the edge shared with it.
    Mesh mesh = test_support::grid(1, 1);
    mesh.add_vertex({2.0f, 0.5f, 0.0f});
    test_support::must_add(mesh, {1, 4, 3});
    mesh.toggle_ring_mark(edge(mesh, 0, 2));
    // Checked before the second click, since the all-zero flags expected at the end would also
    // result from toggles that do nothing.
    EXPECT_NE(mesh.edata.flags[edge(mesh, 0, 2)] & kEdgeRingMark, 0);
    // The ring holds 0-2 and 1-3. Edge 1-3 borders the triangle, and clicking it must still find
    // the mark on 0-2.
    mesh.toggle_ring_mark(edge(mesh, 1, 3));
    for (EdgeId e = 0; e < mesh.edge_count(); ++e) EXPECT_EQ(mesh.edata.flags[e], 0) << e;

    // An edge inside triangles is a ring of its own.
    Mesh fan = test_support::fan(5, true);
    fan.toggle_ring_mark(2);
    for (EdgeId e = 0; e < fan.edge_count(); ++e) {
        EXPECT_EQ(fan.edata.flags[e], e == 2 ? kEdgeRingMark : 0) << e;
    }
}

TEST(ToggleRingMark, EdgeOutOfRangeChangesNothing) {
    Mesh mesh = test_support::grid(2, 1);
    const Mesh before = mesh.clone();
    mesh.toggle_ring_mark(mesh.edge_count());
    mesh.toggle_ring_mark(std::numeric_limits<EdgeId>::max());
    // Compares the whole mesh, not just the flags, after the first id past the end and the largest
    // possible one.
    EXPECT_EQ(mesh, before);
}

// --- Mesh::tag_ring_edge -----------------------------------------------------------------

TEST(TagRingEdge, MovesTheRingsMarkOntoTheEdge) {
    //   4 --- 5 --- 6 --- 7
    //   |  0  |  1  |  2  |      the ring across 1-5 holds the edges
    //   0 --- 1 --- 2 --- 3      0-4, 1-5, 2-6 and 3-7
    Mesh mesh = test_support::grid(3, 1);
    const EdgeId ring[] = {edge(mesh, 0, 4), edge(mesh, 1, 5), edge(mesh, 2, 6), edge(mesh, 3, 7)};
    const EdgeId across = edge(mesh, 1, 2);
    // Starts with two marks on the ring, neither on the edge to be tagged, and one next to a seam
    // bit that has to survive.
    mesh.edata.flags[ring[0]] = kEdgeRingMark | kEdgeSeam;
    mesh.edata.flags[ring[3]] = kEdgeRingMark;
    mesh.edata.flags[across] = kEdgeRingMark;
    const auto marked = [&](EdgeId e) { return (mesh.edata.flags[e] & kEdgeRingMark) != 0; };

    // The second pass tags an edge that is already marked. Tagging must leave it marked, where
    // toggle_ring_mark would clear it.
    for (int repeat = 0; repeat < 2; ++repeat) {
        mesh.tag_ring_edge(ring[2]);
        for (const EdgeId e : ring) EXPECT_EQ(marked(e), e == ring[2]) << "edge " << e << ", pass " << repeat;
    }
    EXPECT_EQ(mesh.edata.flags[ring[0]], kEdgeSeam) << "other bits stay";
    EXPECT_TRUE(marked(across)) << "another ring keeps its mark";

    const std::vector<std::uint8_t> before = mesh.edata.flags;
    mesh.tag_ring_edge(mesh.edge_count());
    // The half-edges of edge e are 2 * e and 2 * e + 1. In 32-bit arithmetic doubling this id
    // gives 0, which looks like a valid half-edge, so the range check has to be made on the edge
    // id.
    mesh.tag_ring_edge(0x80000000u);
    EXPECT_EQ(mesh.edata.flags, before) << "ids out of range change nothing";
}

}  // namespace
}  // namespace tv::editmesh
