// Rotating the diagonal shared by two triangles.

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace edge_rotate_test {

using test_support::edge;
using test_support::face_vertices;
using test_support::halfedge;
using test_support::same_cycle;

//   3 ----- 2
//   |  1  / |
//   |   /   |      faces 0 = (0, 1, 2) and 1 = (0, 2, 3), diagonal 0-2
//   | /  0  |
//   0 ----- 1
Mesh split_square() {
    Mesh mesh;
    for (const Vec3 p : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{1, 1, 0}, Vec3{0, 1, 0}}) mesh.add_vertex(p);
    // Both faces run counter-clockwise, so they cross the diagonal in opposite directions, 2 to 0
    // in face 0 and 0 to 2 in face 1. That gives five edges in all, with ids 0 to 4.
    test_support::must_add(mesh, {0, 1, 2});
    test_support::must_add(mesh, {0, 2, 3});
    return mesh;
}

TEST(RotateEdge, JoinsTheApexesAndCornerDataFollowsItsCorner) {
    Mesh mesh = split_square();
    // Each corner's UV names its face and vertex: (face, vertex).
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        const HalfEdge& r = mesh.topology.hcon[h];
        // A half-edge stores the corner at the vertex it ends at. Border half-edges have no face
        // and so no corner to label.
        if (r.face != kNone) mesh.hdata.uvs[h] = {static_cast<float>(r.face), static_cast<float>(r.vertex)};
    }
    const EdgeId diagonal = edge(mesh, 0, 2);
    const std::uint64_t revision = mesh.revision();
    ASSERT_TRUE(mesh.rotate_edge(diagonal));

    test_support::expect_valid(mesh);
    EXPECT_NE(mesh.revision(), revision);
    EXPECT_EQ(mesh.face_count(), 2u);
    EXPECT_EQ(mesh.edge_count(), 5u);
    EXPECT_FALSE(mesh.topology.find_edge(0, 2));
    ASSERT_TRUE(mesh.topology.find_edge(1, 3));
    EXPECT_EQ(*mesh.topology.find_edge(1, 3), diagonal) << "the edge keeps its id";
    // Either face may take either new triangle, so the order is read from face 0 and the other
    // face is then held to the remaining triangle.
    const bool first_order = same_cycle(face_vertices(mesh, 0), {1, 2, 3});
    EXPECT_TRUE(same_cycle(face_vertices(mesh, first_order ? 0 : 1), {1, 2, 3}));
    EXPECT_TRUE(same_cycle(face_vertices(mesh, first_order ? 1 : 0), {0, 1, 3})) << "both faces face the same way";
    // Every corner carries the data of a corner at the same vertex.
    for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
        const HalfEdge& r = mesh.topology.hcon[h];
        if (r.face == kNone) continue;
        const Vec2 uv = mesh.hdata.uvs[h];
        EXPECT_EQ(uv.y, static_cast<float>(r.vertex)) << "corner " << h << " keeps its vertex's data";
    }
    // The x of a UV still holds the old face number. Vertex 3 belonged only to face 1 and vertex 1
    // only to face 0, so these two values are certain whichever face now owns the corner.
    EXPECT_EQ(mesh.hdata.uvs[halfedge(mesh, 2, 3)].x, 1.0f) << "the corner at 3 came from face 1";
    EXPECT_EQ(mesh.hdata.uvs[halfedge(mesh, 0, 1)].x, 0.0f) << "the corner at 1 came from face 0";

    // The second rotation brings back 0-2 and the third gives 1-3 again, all through the same edge
    // id.
    ASSERT_TRUE(mesh.rotate_edge(diagonal));
    ASSERT_TRUE(mesh.rotate_edge(diagonal));
    test_support::expect_valid(mesh);
    EXPECT_TRUE(mesh.topology.find_edge(1, 3)) << "rotations can follow each other";
}

TEST(RotateEdge, RefusalsLeaveTheMeshUnchanged) {
    struct Case {
        const char* what;
        Mesh mesh;
        EdgeId e;
        TopologyError error;
    };
    Mesh joined = split_square();
    joined.add_vertex({2, 2, 0});
    test_support::must_add(joined, {1, 4, 3});  // 1-3 exists beyond the square
    Mesh quads = test_support::grid(2, 1);
    std::vector<Case> cases;
    // The edge id is looked up in a second mesh built the same way, which numbers its edges
    // identically.
    cases.push_back({"boundary edge", split_square(), edge(split_square(), 0, 1), TopologyError::InvalidArguments});
    cases.push_back(
        {"apexes already joined", std::move(joined), edge(split_square(), 0, 2), TopologyError::InvalidArguments});
    // In a grid of two quads, 1-4 is the edge between them, so it has a face on each side and only
    // the face size rules it out.
    cases.push_back({"quads", std::move(quads), edge(test_support::grid(2, 1), 1, 4), TopologyError::InvalidArguments});
    cases.push_back({"out of range", split_square(), 99, TopologyError::InvalidHandle});
    for (Case& c : cases) {
        // The copy is taken before the call, so a refusal that had already written something would
        // show up in the comparison.
        const Mesh before = c.mesh.clone();
        EXPECT_EQ(c.mesh.rotate_edge(c.e), std::unexpected(c.error)) << c.what;
        EXPECT_TRUE(c.mesh == before) << c.what;
    }
}

}  // namespace edge_rotate_test
}  // namespace tv::editmesh
