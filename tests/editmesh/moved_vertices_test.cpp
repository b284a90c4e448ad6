// Which vertices moved since a kept copy of the positions, and the
// half-edges entering a vertex checked against their count.

#include "editmesh/moved_vertices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace moved_vertices_test {

TEST(MovedVertices, BitwiseDifferencesInAscendingOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<VertexId> writes;  // each written with the case's value
        Vec3 value;
        std::vector<VertexId> expected;
    };
    // 20,000 vertices: several blocks, compared on the pool.
    const std::vector<Case> cases = {
        {"nothing written", {}, {}, {}},
        {"the same value written again", {5, 4096}, {1.0f, 2.0f, 3.0f}, {}},
        {"moves on both sides of a block border, listed ascending", {4096, 4095, 19999}, {0.0f, 0.0f, 9.0f},
         {4095, 4096, 19999}},
        {"a signed zero is a move", {7}, {-0.0f, 2.0f, 3.0f}, {7}},
    };
    for (const Case& c : cases) {
        std::vector<Vec3> before(20000, Vec3{1.0f, 2.0f, 3.0f});
        before[8] = {nan, 0.0f, 0.0f};
        std::vector<Vec3> now = before;
        for (const VertexId v : c.writes) now[v] = c.value;
        EXPECT_EQ(find_moved_vertices(before, now), c.expected) << c.name;
    }
}

TEST(MovedVertices, EnteringHalfedgesAreCheckedAgainstTheirCount) {
    Mesh mesh = test_support::grid(3, 3);
    std::vector<std::uint32_t> counts;
    count_entering_halfedges(mesh.topology, counts);
    ASSERT_EQ(counts.size(), mesh.vertex_count());
    for (const VertexId v : {VertexId{0}, VertexId{5}, VertexId{3}}) {
        std::vector<HalfEdgeId> entering;
        EXPECT_TRUE(collect_entering_halfedges(mesh.topology, v, counts[v], entering)) << v;
        EXPECT_EQ(entering.size(), counts[v]) << v;
        for (const HalfEdgeId h : entering) EXPECT_EQ(mesh.topology.hcon[h].vertex, v);
    }
    // An inner vertex has four edges, so four half-edges enter it.
    EXPECT_EQ(counts[5], 4u);
    // A handle that leaves another vertex: the rotation misses them all.
    mesh.topology.vcon[5] = test_support::halfedge(mesh, 0, 1);
    std::vector<HalfEdgeId> entering;
    EXPECT_FALSE(collect_entering_halfedges(mesh.topology, 5, counts[5], entering));
}

}  // namespace moved_vertices_test
}  // namespace tv::editmesh
