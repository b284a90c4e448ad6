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
        // Only the boundary neighbours 0 and 2 count: half-way to the
        // middle of the border between them, (1, 0, 0).
        {"border", 1, {1.5f, 0.0f, 0.0f}, {1.25f, 0.0f, 0.0f}},
        // A bent border: the vertex slides along it, towards the middle of
        // the path 0 - 1 - 2 by length (here where it is), and not across
        // to the chord 0 - 2.
        {"bent border, even", 1, {1.0f, 0.5f, 0.0f}, {1.0f, 0.5f, 0.0f}},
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
    // A boundary vertex where more faces meet (valence four, the tip of an
    // open fan of three triangles) keeps the outline's shape: stays.
    Mesh fan = test_support::fan(4, false);
    fan.vdata.positions[0] = {0.2f, -0.3f, 0.0f};
    relax_vertex(fan, 0);
    EXPECT_EQ(fan.vdata.positions[0], (Vec3{0.2f, -0.3f, 0.0f}));
}

// The y extent of the vertices of a strip lying along x.
float strip_width(const std::vector<float>& ys) {
    const auto [low, high] = std::minmax_element(ys.begin(), ys.end());
    return *high - *low;
}

// A strip one quad wide, as the first row Poly Build makes: every vertex is
// on the boundary and the vertex across the strip is a boundary vertex too,
// yet only the two neighbours along the boundary count, so relaxing it again
// and again keeps its width (and its corners).
TEST(VertexRelax, StripOneQuadWideKeepsItsWidth) {
    Mesh mesh = test_support::grid(6, 1);
    mesh.vdata.positions[2].x += 0.4f;  // something to smooth out
    for (int pass = 0; pass < 20; ++pass) {
        for (VertexId v = 0; v < mesh.vertex_count(); ++v) relax_vertex(mesh, v);
    }
    std::vector<float> bottom, top;
    for (VertexId v = 0; v < 7; ++v) bottom.push_back(mesh.vdata.positions[v].y);
    for (VertexId v = 7; v < 14; ++v) top.push_back(mesh.vdata.positions[v].y);
    EXPECT_EQ(strip_width(bottom), 0.0f);
    EXPECT_EQ(strip_width(top), 0.0f);
    EXPECT_EQ(mesh.vdata.positions[0], (Vec3{0, 0, 0}));
    EXPECT_EQ(mesh.vdata.positions[13], (Vec3{6, 1, 0}));
    EXPECT_NEAR(mesh.vdata.positions[2].x, 2.0f, 0.05f);
}

// The same strip in UV space, cut out by the mesh boundary or by seams
// through a wider mesh: a UV vertex on the cut relaxes along the cut only.
TEST(VertexRelax, UvStripOneQuadWideKeepsItsWidth) {
    struct Case {
        const char* name;
        std::uint32_t rows;
        float strip_bottom;  // the strip's lower UV edge
    };
    const Case cases[] = {{"mesh boundary", 1, 0.0f}, {"seams across a wider mesh", 3, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh = test_support::grid(6, c.rows);
        const VertexId row = 7;
        for (EdgeId e = 0; e < mesh.edge_count(); ++e) {
            const VertexId a = mesh.topology.hcon[2 * e].vertex, b = mesh.topology.hcon[2 * e + 1].vertex;
            const bool along_a_row = a / row == b / row;
            if (c.rows > 1 && along_a_row && (a / row == 1 || a / row == 2)) mesh.edata.flags[e] |= kEdgeSeam;
        }
        for (HalfEdgeId h = 0; h < mesh.halfedge_count(); ++h) {
            const Vec3 p = mesh.vdata.positions[mesh.topology.hcon[h].vertex];
            mesh.hdata.uvs[h] = {p.x, p.y};
        }
        mesh.vdata.uv_vertices = mesh.build_uv_vertices();
        for (int pass = 0; pass < 20; ++pass) {
            for (UvVertexId u = 0; u < mesh.vdata.uv_vertices.uv_vertex_count(); ++u) relax_uv_vertex(mesh, u, 0.5f);
        }
        // The corners of the strip's faces (row strip_bottom of the grid's
        // faces, six a row) on its lower and its upper side.
        const auto strip_row = static_cast<VertexId>(c.strip_bottom);
        std::vector<float> bottom, top;
        for (FaceId f = strip_row * 6; f < strip_row * 6 + 6; ++f) {
            for (const HalfEdgeId h : mesh.topology.face_halfedges_vec(mesh.topology.fcon[f])) {
                const VertexId v = mesh.topology.hcon[h].vertex;
                (v / row == strip_row ? bottom : top).push_back(mesh.hdata.uvs[h].y);
            }
        }
        ASSERT_EQ(bottom.size(), 12u);
        ASSERT_EQ(top.size(), 12u);
        EXPECT_EQ(strip_width(bottom), 0.0f);
        EXPECT_EQ(strip_width(top), 0.0f);
        EXPECT_EQ(*std::min_element(bottom.begin(), bottom.end()), c.strip_bottom);
        EXPECT_EQ(*std::max_element(top.begin(), top.end()), c.strip_bottom + 1.0f);
    }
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
