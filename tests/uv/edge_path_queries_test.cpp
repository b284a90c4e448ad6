/*
 * Checks two queries on small built meshes: finding the half-edge that joins two path endpoints,
 * and walking an edge loop from an anchor half-edge. An endpoint is an id with a flag saying
 * whether it names a UV vertex, and the flag has to agree with the mode of the query. The loop
 * tests share marked_loop, which gathers what the walk reports through its callbacks so that it
 * can be compared with edges worked out from the vertex numbering.
 */
#include "uv/internal/edge_path_queries.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "support/mesh_builders.h"

namespace tv::uv {
namespace {

using test_support::cylinder;
using test_support::edge;
using test_support::grid;
using test_support::halfedge;

TEST(ConnectingHalfedge, ThreeDimensional) {
    const editmesh::Mesh mesh = grid(3, 3);  // vertex (x, y) = 4y + x
    struct Row {
        const char* name;
        std::uint32_t from, to;
        bool found;
    } rows[] = {{"row neighbours", 5, 6, true}, {"column neighbours", 5, 1, true}, {"diagonal", 5, 10, false},
                {"far apart", 0, 15, false},    {"out of range", 99, 1, false},    {"onto itself", 5, 5, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto h = find_connecting_halfedge(mesh, false, {row.from, false}, {row.to, false});
        ASSERT_EQ(h.has_value(), row.found);
        if (h) {
            // The direction counts here: the result is the half-edge running from -> to, not its
            // twin.
            EXPECT_EQ(*h, halfedge(mesh, row.from, row.to));
        }
    }
    // A UV vertex is no endpoint of a 3D path.
    EXPECT_FALSE(find_connecting_halfedge(mesh, false, {5, true}, {6, false}).has_value());
}

TEST(ConnectingHalfedge, UvVerticesAcrossASeamAreJoinedOnlyByARealEdge) {
    // A 2 × 1 strip with the middle edge (1-4) a seam: vertices 1 and 4
    // split into two UV vertices each, one per side.
    editmesh::Mesh mesh = grid(2, 1);
    // The flag has to be set before build_uv_vertices runs, because the seam is what splits
    // vertices 1 and 4.
    mesh.edata.flags[edge(mesh, 1, 4)] |= editmesh::kEdgeSeam;
    mesh.vdata.uv_vertices = mesh.build_uv_vertices();
    const editmesh::UvVertices& uv = mesh.vdata.uv_vertices;
    // The UV vertex of the corner from -> to (a half-edge with a face).
    const auto uv_of = [&](std::uint32_t from, std::uint32_t to) { return uv.corner_map[halfedge(mesh, from, to)]; };
    // A corner belongs to the vertex its half-edge points at, so 0 -> 1 gives vertex 1 in the left
    // face and 4 -> 1 gives it in the right face.
    const std::uint32_t v1_left = uv_of(0, 1), v1_right = uv_of(4, 1);
    const std::uint32_t v4_left = uv_of(1, 4), v4_right = uv_of(5, 4);
    ASSERT_NE(v1_left, v1_right);
    ASSERT_NE(v4_left, v4_right);

    const auto joined = [&](std::uint32_t a, std::uint32_t b) {
        return find_connecting_halfedge(mesh, true, {a, true}, {b, true}).has_value();
    };
    // Both directions: each side's fan at 1 and at 4 is open.
    EXPECT_TRUE(joined(v1_left, v4_left));
    EXPECT_TRUE(joined(v4_left, v1_left));
    EXPECT_TRUE(joined(v1_right, v4_right));
    EXPECT_TRUE(joined(v4_right, v1_right));
    const auto h = find_connecting_halfedge(mesh, true, {v1_left, true}, {v4_left, true});
    ASSERT_TRUE(h.has_value());
    // Compared as an edge, so either half-edge of 1-4 is accepted.
    EXPECT_EQ(editmesh::edge_of(*h), edge(mesh, 1, 4));
    // Vertices 1 and 4 do share an edge in 3D, but these two UV vertices lie on opposite sides of
    // the seam.
    EXPECT_FALSE(joined(v1_left, v4_right));
    EXPECT_FALSE(joined(v1_left, v1_right));
    EXPECT_FALSE(joined(uv_of(3, 0), uv_of(2, 5)));  // UV vertices of 0 and 5 share no edge
    EXPECT_FALSE(find_connecting_halfedge(mesh, true, {v1_left, false}, {v4_left, true}).has_value());
}

// set_flag keeps the value of the last call and stays untouched if no edge is reported, so callers
// start it at the opposite of what they expect.
std::vector<EdgeId> marked_loop(const editmesh::Topology& t, HalfEdgeId anchor, bool clear, bool* set_flag) {
    std::vector<EdgeId> edges;
    int finished = 0;
    const bool walked = mark_edge_loop_from_anchor(
        t, anchor, clear,
        [&](EdgeId e, bool set) {
            edges.push_back(e);
            *set_flag = set;
        },
        [&] { ++finished; });
    EXPECT_TRUE(walked);
    EXPECT_EQ(finished, 1);
    return edges;
}

TEST(EdgeLoopMarking, InteriorEdgeOfAGridMarksItsLineFromBorderToBorder) {
    const editmesh::Mesh mesh = grid(4, 4);  // vertex (x, y) = 5y + x
    bool set = false;
    std::vector<EdgeId> edges = marked_loop(mesh.topology, halfedge(mesh, 11, 12), false, &set);
    EXPECT_TRUE(set);
    std::vector<EdgeId> expected;
    // Vertices 11 and 12 lie in row y = 2, so the line is 10-11, 11-12, 12-13, 13-14.
    for (std::uint32_t x = 0; x < 4; ++x) expected.push_back(edge(mesh, 10 + x, 11 + x));
    std::sort(edges.begin(), edges.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(edges, expected);
    bool cleared = true;
    marked_loop(mesh.topology, halfedge(mesh, 11, 12), true, &cleared);
    EXPECT_FALSE(cleared);
}

TEST(EdgeLoopMarking, ClosedRingMarksEachEdgeOnce) {
    const editmesh::Mesh mesh = cylinder(6, 3);  // ring r = 6r .. 6r + 5
    bool set = false;
    std::vector<EdgeId> edges = marked_loop(mesh.topology, halfedge(mesh, 6, 7), false, &set);
    std::vector<EdgeId> expected;
    // The modulo closes the ring with edge 11-6. Comparing whole lists also catches an edge
    // reported twice, such as the anchor on return.
    for (std::uint32_t i = 0; i < 6; ++i) expected.push_back(edge(mesh, 6 + i, 6 + (i + 1) % 6));
    std::sort(edges.begin(), edges.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(edges, expected);
}

TEST(EdgeLoopMarking, NoAnchorOrAnAnchorOutOfRangeMarksNothing) {
    const editmesh::Mesh mesh = grid(2, 2);
    int calls = 0;
    const auto mark = [&](EdgeId, bool) { ++calls; };
    const auto finish = [&] { ++calls; };
    EXPECT_FALSE(mark_edge_loop_from_anchor(mesh.topology, std::nullopt, false, mark, finish));
    // halfedge_count() is the first index past the end. Both callbacks raise the same counter, so
    // finish must stay silent too.
    EXPECT_FALSE(mark_edge_loop_from_anchor(mesh.topology, mesh.halfedge_count(), false, mark, finish));
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace tv::uv
