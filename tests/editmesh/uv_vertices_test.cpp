#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/circulators.h"
#include "editmesh/mesh.h"
#include "editmesh/uv_vertices.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

// 3 x 3 vertices, 2 x 2 quads:
//   6 - 7 - 8
//   | 2 | 3 |
//   3 - 4 - 5
//   | 0 | 1 |
//   0 - 1 - 2
Mesh grid2x2() { return test_support::grid(2, 2); }

void mark_seam(Mesh& mesh, VertexId a, VertexId b) {
    for (EdgeId e = 0; e < mesh.edge_count(); ++e) {
        const VertexId x = mesh.topology.hcon[2 * e].vertex;
        const VertexId y = mesh.topology.hcon[2 * e + 1].vertex;
        if ((x == a && y == b) || (x == b && y == a)) mesh.edata.flags[e] |= kEdgeSeam;
    }
}

// Every corner of every UV vertex ends at the UV vertex's mesh vertex and
// maps back to it; every corner is in exactly one UV vertex.
void expect_consistent(const Mesh& mesh, const UvVertices& uv) {
    const Topology& t = mesh.topology;
    std::vector<int> seen(t.halfedge_count(), 0);
    for (VertexId v = 0; v < t.vertex_count(); ++v) {
        const UvVertexRange range = uv.vertex_ranges[v];
        for (UvVertexId u = range.first; u < range.first + range.count; ++u) {
            HalfEdgeId c = uv.uv_vertices[u].first_corner;
            for (std::uint32_t k = 0; k < uv.uv_vertices[u].corner_count; ++k) {
                EXPECT_EQ(t.hcon[c].vertex, v);
                EXPECT_NE(t.hcon[c].face, kNone);
                EXPECT_EQ(uv.corner_map[c], u);
                ++seen[c];
                c = twin(t.hcon[c].next);
            }
        }
    }
    for (HalfEdgeId h = 0; h < t.halfedge_count(); ++h) EXPECT_EQ(seen[h], t.hcon[h].face == kNone ? 0 : 1) << h;
}

TEST(BuildUvVertices, OneUvVertexPerVertexWithoutSeams) {
    const Mesh mesh = grid2x2();
    const UvVertices uv = mesh.build_uv_vertices();
    EXPECT_EQ(uv.uv_vertex_count(), 9u);
    EXPECT_EQ(uv.vertex_ranges[4], (UvVertexRange{4, 1}));
    EXPECT_EQ(uv.uv_vertices[4].corner_count, 4u);
    EXPECT_EQ(uv.uv_vertices[1].corner_count, 2u);
    EXPECT_EQ(uv.uv_vertices[0].corner_count, 1u);
    expect_consistent(mesh, uv);
}

TEST(BuildUvVertices, SeamsSplitVertices) {
    struct Row {
        const char* name;
        std::vector<std::pair<VertexId, VertexId>> seams;
        VertexId vertex;
        std::uint32_t expected;
    };
    const Row rows[] = {
        {"seam through an interior vertex", {{3, 4}, {4, 5}}, 4, 2},
        {"seam ending at an interior vertex", {{3, 4}}, 4, 1},
        {"boundary vertex with a seam on its interior edge", {{1, 4}}, 1, 2},
        {"three seams at an interior vertex", {{3, 4}, {4, 5}, {4, 7}}, 4, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mesh mesh = grid2x2();
        for (const auto& [a, b] : row.seams) mark_seam(mesh, a, b);
        const UvVertices uv = mesh.build_uv_vertices();
        EXPECT_EQ(uv.vertex_ranges[row.vertex].count, row.expected);
        expect_consistent(mesh, uv);
    }
}

TEST(BuildUvVertices, FansOfOneVertexAreSeparateUvVertices) {
    const Mesh mesh = test_support::two_triangles_sharing_vertex();
    const UvVertices uv = mesh.build_uv_vertices();
    EXPECT_EQ(uv.vertex_ranges[0].count, 2u);
    expect_consistent(mesh, uv);
}

TEST(BuildUvVertices, VertexWithoutHalfedgeGetsAnEmptyRange) {
    Mesh mesh = grid2x2();
    mesh.add_vertex({9, 9, 9});
    const UvVertices uv = mesh.build_uv_vertices();
    EXPECT_EQ(uv.vertex_ranges[9].count, 0u);
    EXPECT_EQ(uv.uv_vertex_count(), 9u);
}

std::vector<UvVertexId> ring(const Mesh& mesh, const UvVertices& uv, UvVertexId u) {
    std::vector<UvVertexId> out;
    UvRingIter it(mesh.topology, uv.corner_map, uv.uv_vertices[u]);
    while (auto n = it.next()) out.push_back(*n);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(UvRingIter, InteriorAndBoundaryNeighbours) {
    const Mesh mesh = grid2x2();
    const UvVertices uv = mesh.build_uv_vertices();
    // Without seams UV vertex ids equal vertex ids here.
    EXPECT_EQ(ring(mesh, uv, 4), (std::vector<UvVertexId>{1, 3, 5, 7}));
    EXPECT_EQ(ring(mesh, uv, 1), (std::vector<UvVertexId>{0, 2, 4}));
    EXPECT_EQ(ring(mesh, uv, 0), (std::vector<UvVertexId>{1, 3}));
}

TEST(UvVerticesIsOnCut, SeamsAndBoundariesAreCuts) {
    Mesh mesh = grid2x2();
    mark_seam(mesh, 3, 4);
    mark_seam(mesh, 4, 5);
    const UvVertices uv = mesh.build_uv_vertices();
    const UvVertexRange centre = uv.vertex_ranges[4];
    for (UvVertexId u = centre.first; u < centre.first + centre.count; ++u) {
        EXPECT_EQ(uv.is_on_cut(mesh.topology, u), true);
    }
    EXPECT_EQ(uv.is_on_cut(mesh.topology, uv.vertex_ranges[0].first), true) << "boundary";
    EXPECT_EQ(uv.is_on_cut(mesh.topology, uv.uv_vertex_count()), std::nullopt);

    const Mesh plain = grid2x2();
    const UvVertices plain_uv = plain.build_uv_vertices();
    EXPECT_EQ(plain_uv.is_on_cut(plain.topology, 4), false);
}

TEST(UvVertices, FacesOfAUvVertexWithVertexFacesIter) {
    Mesh mesh = grid2x2();
    mark_seam(mesh, 3, 4);
    mark_seam(mesh, 4, 5);
    const UvVertices uv = mesh.build_uv_vertices();
    std::vector<FaceId> all;
    for (UvVertexId u = uv.vertex_ranges[4].first; u < uv.vertex_ranges[4].first + 2; ++u) {
        std::vector<FaceId> faces;
        VertexFacesIter it(mesh.topology, uv.uv_vertices[u].first_corner, uv.uv_vertices[u].corner_count);
        while (auto f = it.next()) faces.push_back(*f);
        std::sort(faces.begin(), faces.end());
        // One side of the seam: the bottom faces or the top faces.
        EXPECT_TRUE(faces == (std::vector<FaceId>{0, 1}) || faces == (std::vector<FaceId>{2, 3}));
        all.insert(all.end(), faces.begin(), faces.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<FaceId>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace tv::editmesh
