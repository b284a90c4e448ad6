#include "editmesh/vertex_relax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::expect_valid;

TEST(VertexRelax, BoundaryVertices) {
    //   6 - 7 - 8
    //   | 2 | 3 |
    //   3 - 4 - 5
    //   | 0 | 1 |
    //   0 - 1 - 2
    Mesh mesh = test_support::grid(2, 2);
    mesh.append_vertex();  // 9, isolated
    struct Case {
        const char* name;
        VertexId v;
        bool boundary;
    };
    const Case cases[] = {
        {"interior", 4, false}, {"border", 1, true},         {"corner", 0, true},
        {"isolated", 9, true},  {"not a vertex", 99, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_boundary_vertex(mesh.topology, c.v), c.boundary) << c.name;
    mesh.topology.vcon[5] = 999;  // a handle out of range
    EXPECT_FALSE(is_boundary_vertex(mesh.topology, 5));
}

TEST(VertexRelax, VertexMovesHalfWayToTheNeighboursThatCount) {
    struct Case {
        const char* name;
        VertexId v;
        Vec3 start;
        Vec3 relaxed;
    };
    const Case cases[] = {
        // Neighbours 1, 3, 5, 7 average (1, 1, 0).
        {"interior", 4, {1.5f, 1.25f, 1.0f}, {1.25f, 1.125f, 0.5f}},
        // Only the boundary neighbours 0 and 2 count: average (1, 0, 0).
        {"border", 1, {1.5f, 0.5f, 2.0f}, {1.25f, 0.25f, 1.0f}},
        // Valence two: stays.
        {"corner", 0, {-1.0f, -1.0f, 0.0f}, {-1.0f, -1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        Mesh mesh = test_support::grid(2, 2);
        mesh.vdata.positions[c.v] = c.start;
        relax_vertex(mesh, c.v);
        EXPECT_EQ(mesh.vdata.positions[c.v], c.relaxed) << c.name;
    }
    Mesh mesh = test_support::grid(2, 2);
    const std::vector<Vec3> before = mesh.vdata.positions;
    relax_vertex(mesh, 99);
    EXPECT_EQ(mesh.vdata.positions, before);
}

TEST(VertexRelax, SubdividingSelectedFacesMakesQuads) {
    struct Case {
        const char* name;
        std::uint32_t nx;
        std::vector<FaceId> selected;
        std::uint32_t vertices, faces;
    };
    const Case cases[] = {
        {"one quad", 1, {0}, 9, 4},
        {"one of two quads (the other gains a corner)", 2, {0}, 11, 5},
        {"both of two quads", 2, {0, 1}, 15, 8},
        {"none", 2, {}, 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh = test_support::grid(c.nx, 1);
        const FaceId faces = mesh.face_count();
        ASSERT_TRUE(subdivide_faces_into_quads(mesh, [&](FaceId f) {
            EXPECT_LT(f, faces);
            return std::find(c.selected.begin(), c.selected.end(), f) != c.selected.end();
        }));
        EXPECT_EQ(mesh.vertex_count(), c.vertices);
        EXPECT_EQ(mesh.face_count(), c.faces);
        expect_valid(mesh);
        std::uint32_t quads = 0;
        for (FaceId f = 0; f < mesh.face_count(); ++f) {
            quads += mesh.topology.face_halfedges_vec(mesh.topology.fcon[f]).size() == 4 ? 1 : 0;
        }
        EXPECT_GE(quads, 4 * c.selected.size());
    }
}

}  // namespace
}  // namespace tv::editmesh
