// Fans around a vertex: how many edge-joined runs of faces meet there, and
// the whole-mesh check that every vertex is a single umbrella.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::must_add;

// The bow-tie with a third triangle (0, 5, 6) hung off vertex 0.
Mesh three_triangles_sharing_vertex() {
    Mesh m = test_support::two_triangles_sharing_vertex();
    const VertexId a = m.add_vertex({-1.0f, -1.0f, 0.0f}), b = m.add_vertex({1.0f, -1.0f, 0.0f});
    must_add(m, {0, a, b});
    return m;
}

struct FanRow {
    std::string name;
    Mesh mesh;
    VertexId vertex;
    std::uint32_t fans;
};

TEST(VertexFans, CountsTheEdgeJoinedRunsOfFacesAtAVertex) {
    Mesh wire = test_support::vertices_only(2);
    test_support::add_wire_edge(wire, 0, 1);
    std::vector<FanRow> rows;
    rows.push_back({"grid corner", test_support::grid(2, 2), 0, 1});
    rows.push_back({"grid border", test_support::grid(2, 2), 1, 1});
    rows.push_back({"grid inside", test_support::grid(2, 2), 4, 1});
    rows.push_back({"closed cube", test_support::cube(), 0, 1});
    rows.push_back({"open fan centre", test_support::fan(5, false), 0, 1});
    rows.push_back({"closed fan centre", test_support::fan(5, true), 0, 1});
    rows.push_back({"bow-tie", test_support::two_triangles_sharing_vertex(), 0, 2});
    rows.push_back({"three triangles at a vertex", three_triangles_sharing_vertex(), 0, 3});
    rows.push_back({"bow-tie's outer corner", test_support::two_triangles_sharing_vertex(), 1, 1});
    rows.push_back({"isolated vertex", test_support::vertices_only(1), 0, 0});
    rows.push_back({"bare edge", std::move(wire), 0, 0});
    for (const FanRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.mesh.topology.vertex_fan_count(row.vertex), row.fans);
    }
    EXPECT_EQ(test_support::grid(1, 1).topology.vertex_fan_count(4), std::unexpected(TopologyError::InvalidHandle));
}

TEST(VertexFans, TheWholeMeshCheckNamesTheFirstSplitVertex) {
    for (const Mesh& whole : {test_support::grid(3, 2), test_support::cube(), test_support::torus(4, 3), Mesh{}}) {
        EXPECT_TRUE(whole.topology.validate_vertex_fans().has_value());
    }
    EXPECT_EQ(test_support::two_triangles_sharing_vertex().topology.validate_vertex_fans(),
              std::unexpected(std::string("vertex 0: its faces form 2 fans that meet at the vertex only")));

    // Each fan of the bow-tie closed into a rotation of its own: the
    // records stay valid, but vertex 0's handle reaches only one fan.
    Mesh split = test_support::two_triangles_sharing_vertex();
    Topology& t = split.topology;
    // Each boundary half-edge entering 0 is linked on to the boundary
    // half-edge leaving 0 beside the same triangle.
    int relinked = 0;
    for (HalfEdgeId in = 0; in < t.halfedge_count(); ++in) {
        if (!t.halfedge_is_boundary(in) || t.hcon[in].vertex != 0) continue;
        for (HalfEdgeId out = 0; out < t.halfedge_count(); ++out) {
            if (!t.halfedge_is_boundary(out) || t.hcon[twin(out)].vertex != 0) continue;
            if (t.hcon[twin(out)].face != t.hcon[twin(in)].face) continue;
            if (t.hcon[in].next != out) ++relinked;
            t.hcon[in].next = out;
            t.hcon[out].prev = in;
        }
    }
    ASSERT_EQ(relinked, 2) << "the fans no longer share one rotation: the fixture changed";
    ASSERT_TRUE(t.validate().has_value());
    EXPECT_EQ(t.vertex_fan_count(0), 1u);
    EXPECT_EQ(t.validate_vertex_fans(), std::unexpected(std::string("vertex 0: 2 of its 4 edges lie outside its rotation")));
}

}  // namespace
}  // namespace tv::editmesh
