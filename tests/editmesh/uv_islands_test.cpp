#include "editmesh/uv_islands.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/internal/uv_island_ids.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using test_support::cube;
using test_support::edge;
using test_support::grid;

void mark_seam(Mesh& mesh, VertexId a, VertexId b) { mesh.edata.flags[edge(mesh, a, b)] |= kEdgeSeam; }

// Gives every corner a distinct UV so that "the UV of the corner that made
// the UV vertex" is observable.
void number_uvs(Mesh& mesh) {
    for (std::uint32_t h = 0; h < mesh.halfedge_count(); ++h) mesh.hdata.uvs[h] = {static_cast<float>(h), 0.5f};
}

std::vector<PackIsland> must_build(const Mesh& mesh) {
    auto islands = UvIslands::build(mesh, nullptr);
    EXPECT_TRUE(islands.has_value()) << (islands ? "" : message(islands.error()));
    return islands ? std::move(*islands) : std::vector<PackIsland>{};
}

// The number of UV vertices an island has at mesh vertex v.
std::size_t uv_vertices_at(const Mesh& mesh, const PackIsland& island, VertexId v) {
    std::vector<std::uint32_t> seen;
    for (std::size_t k = 0; k < island.corner_halfedges.size(); ++k) {
        if (mesh.topology.hcon[island.corner_halfedges[k]].vertex != v) continue;
        if (std::find(seen.begin(), seen.end(), island.corner_uv_vertices[k]) == seen.end())
            seen.push_back(island.corner_uv_vertices[k]);
    }
    return seen.size();
}

// Cross-checks of one island's lists that hold for every mesh.
void expect_consistent(const Mesh& mesh, const PackIsland& island) {
    const std::size_t uv_count = island.vertex_positions.size();
    EXPECT_EQ(island.vertex_uvs.size(), uv_count);
    EXPECT_EQ(island.vertex_on_cut.size(), uv_count);
    EXPECT_EQ(island.corner_halfedges.size(), island.corner_uv_vertices.size());
    EXPECT_EQ(island.corner_edge_cut.size(), island.corner_uv_vertices.size());
    std::size_t corners = 0;
    for (const std::uint16_t size : island.face_sizes) corners += size;
    EXPECT_EQ(corners, island.corner_halfedges.size());
    EXPECT_EQ(island.reserved_counter, 0u);
    // Local UV vertices are numbered in first-use order, with the position
    // and UV of the corner that first used them.
    std::uint32_t next = 0;
    for (std::size_t k = 0; k < island.corner_uv_vertices.size(); ++k) {
        const std::uint32_t u = island.corner_uv_vertices[k];
        ASSERT_LE(u, next);
        if (u == next) {
            const HalfEdgeId h = island.corner_halfedges[k];
            EXPECT_EQ(island.vertex_positions[u], mesh.vdata.positions[mesh.topology.hcon[h].vertex]);
            EXPECT_EQ(island.vertex_uvs[u], mesh.hdata.uvs[h]);
            ++next;
        }
    }
    EXPECT_EQ(next, uv_count);
}

TEST(UvIslandIds, EmptyMeshHasNoIslands) {
    const Mesh mesh;
    const auto [ids, count] = mesh.compute_uv_island_ids();
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(must_build(mesh).empty());
}

TEST(UvIslands, CubeWithoutSeamsIsOneClosedIsland) {
    Mesh mesh = cube();
    number_uvs(mesh);
    const auto owner = std::make_shared<const Mesh>(mesh.clone());
    const auto islands = UvIslands::build(mesh, owner);
    ASSERT_TRUE(islands.has_value());
    ASSERT_EQ(islands->size(), 1u);
    const PackIsland& island = islands->front();
    expect_consistent(mesh, island);
    EXPECT_EQ(island.owner, owner);
    EXPECT_EQ(island.vertex_positions.size(), 8u);
    EXPECT_EQ(island.face_sizes, std::vector<std::uint16_t>(6, 4));
    EXPECT_EQ(island.corner_halfedges.size(), 24u);
    EXPECT_EQ(std::count(island.vertex_on_cut.begin(), island.vertex_on_cut.end(), 1), 0);
    EXPECT_EQ(std::count(island.corner_edge_cut.begin(), island.corner_edge_cut.end(), 1), 0);
}

TEST(UvIslands, SeamsAroundTheTopSplitTheCube) {
    Mesh mesh = cube();
    number_uvs(mesh);
    // Face 1 is the top (4, 5, 7, 6).
    mark_seam(mesh, 4, 5);
    mark_seam(mesh, 5, 7);
    mark_seam(mesh, 7, 6);
    mark_seam(mesh, 6, 4);
    const auto [ids, count] = mesh.compute_uv_island_ids();
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{0, 1, 0, 0, 0, 0}));

    const auto islands = must_build(mesh);
    ASSERT_EQ(islands.size(), 2u);
    for (const PackIsland& island : islands) expect_consistent(mesh, island);
    EXPECT_EQ(islands[0].face_sizes.size(), 5u);
    EXPECT_EQ(islands[1].face_sizes.size(), 1u);
    for (const VertexId top : {4u, 5u, 6u, 7u}) {
        EXPECT_EQ(uv_vertices_at(mesh, islands[0], top), 1u);
        EXPECT_EQ(uv_vertices_at(mesh, islands[1], top), 1u);
    }
    EXPECT_EQ(islands[1].vertex_on_cut, (std::vector<std::uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(std::count(islands[1].corner_edge_cut.begin(), islands[1].corner_edge_cut.end(), 1), 4);
    // In the other island only the top corners are on the cut.
    for (std::size_t u = 0; u < islands[0].vertex_positions.size(); ++u)
        EXPECT_EQ(islands[0].vertex_on_cut[u], islands[0].vertex_positions[u].z == 1.0f ? 1 : 0);
}

// Seams ending inside the mesh: one seam edge at a vertex keeps its wedge
// whole; two split it.
TEST(UvIslands, InteriorSeamsSplitUvVerticesNotIslands) {
    struct Case {
        const char* name;
        std::vector<std::pair<VertexId, VertexId>> seams;
        std::size_t uv_vertices_at_centre;
        std::size_t total_uv_vertices;
    };
    // 4 x 4 grid: centre vertex 12 at (2, 2); 13 at (3, 2), 7 at (2, 1).
    const Case cases[] = {
        {"no seam", {}, 1, 25},
        {"one seam edge", {{12, 13}}, 1, 25},
        {"two seam edges", {{12, 13}, {12, 7}}, 2, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh = grid(4, 4);
        number_uvs(mesh);
        for (const auto& [a, b] : c.seams) mark_seam(mesh, a, b);
        const auto islands = must_build(mesh);
        ASSERT_EQ(islands.size(), 1u);
        expect_consistent(mesh, islands[0]);
        EXPECT_EQ(uv_vertices_at(mesh, islands[0], 12), c.uv_vertices_at_centre);
        EXPECT_EQ(islands[0].vertex_positions.size(), c.total_uv_vertices);
    }
}

TEST(UvIslands, OpenGridCutsAtItsBorder) {
    Mesh mesh = grid(2, 2);
    number_uvs(mesh);
    const auto islands = must_build(mesh);
    ASSERT_EQ(islands.size(), 1u);
    const PackIsland& island = islands[0];
    for (std::size_t k = 0; k < island.corner_halfedges.size(); ++k) {
        const HalfEdgeId h = island.corner_halfedges[k];
        const bool on_border = mesh.topology.hcon[twin(h)].face == kNone;
        EXPECT_EQ(island.corner_edge_cut[k], on_border ? 1 : 0) << h;
    }
    // Every vertex but the centre (4) lies on the border.
    for (std::size_t u = 0; u < island.vertex_positions.size(); ++u) {
        const bool is_centre = island.vertex_positions[u] == mesh.vdata.positions[4];
        EXPECT_EQ(island.vertex_on_cut[u], is_centre ? 0 : 1);
    }
}

TEST(UvIslands, IslandsFollowTheirLowestFace) {
    Mesh mesh;
    for (int i = 0; i < 16; ++i) mesh.add_vertex({static_cast<float>(i), static_cast<float>(i % 3), 0.0f});
    test_support::must_add(mesh, {0, 1, 2});
    test_support::must_add(mesh, {3, 4, 5});
    test_support::must_add(mesh, {6, 7, 8});
    test_support::must_add(mesh, {9, 10, 11});
    test_support::must_add(mesh, {12, 13, 14});
    test_support::must_add(mesh, {7, 6, 15});  // joins face 2
    const auto [ids, count] = mesh.compute_uv_island_ids();
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 2}));
    const auto islands = must_build(mesh);
    ASSERT_EQ(islands.size(), 5u);
    const PackIsland& joined = islands[2];
    ASSERT_EQ(joined.face_sizes, (std::vector<std::uint16_t>{3, 3}));
    EXPECT_EQ(mesh.topology.hcon[joined.corner_halfedges[0]].face, 2u);
    EXPECT_EQ(mesh.topology.hcon[joined.corner_halfedges[3]].face, 5u);
}

// The pool joins the faces in no fixed order; its numbering must still be
// the flood fill's, island by island, on meshes cut into many islands, and
// a mesh whose loops are damaged must take the flood fill itself.
TEST(UvIslandIds, ThePoolNumbersTheIslandsAsTheFloodFillDoes) {
    struct Case {
        const char* name;
        std::uint32_t seams_per_thousand;
        void (*damage)(Mesh&);
    };
    const Case cases[] = {
        {"no seams", 0, nullptr},
        {"a few seams", 30, nullptr},
        {"seams on most edges", 700, nullptr},
        {"a face loop that does not close", 300, [](Mesh& m) { m.topology.hcon[m.topology.fcon[5]].next = m.topology.fcon[9]; }},
        {"a border half-edge naming a face whose loop it is not on", 300,
         [](Mesh& m) {
             // Face 0 reaches face 5000 across the border, not back.
             const EdgeId e = edge(m, 0, 1);
             const HalfEdgeId outside = m.topology.hcon[2 * e].face == kNone ? 2 * e : 2 * e + 1;
             m.edata.flags[e] &= static_cast<std::uint8_t>(~kEdgeSeam);
             m.topology.hcon[outside].face = 5000;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh = grid(160, 120);
        std::mt19937 rng(4711);
        std::uniform_int_distribution<std::uint32_t> draw(0, 999);
        for (std::uint8_t& flags : mesh.edata.flags) {
            if (draw(rng) < c.seams_per_thousand) flags |= kEdgeSeam;
        }
        if (c.damage != nullptr) c.damage(mesh);
        const auto serial = internal::uv_island_ids(mesh, base::Execution::Serial);
        const auto pooled = internal::uv_island_ids(mesh, base::Execution::Parallel);
        EXPECT_EQ(pooled.second, serial.second);
        EXPECT_EQ(pooled.first, serial.first);
        if (c.seams_per_thousand >= 700) {
            EXPECT_GT(serial.second, 1000u);
        }
    }
}

TEST(UvIslands, BrokenMeshesFailWholly) {
    struct Case {
        const char* name;
        void (*damage)(Mesh&);
        UnwrapErrorKind expected;
    };
    const Case cases[] = {
        {"a face of two corners",
         [](Mesh& m) {
             // A separate two-sided face over vertices 0 and 1.
             const HalfEdgeId h = m.new_edge(0, 1);
             const FaceId f = m.new_face();
             m.topology.hcon[h] = {f, 1, h + 1, h + 1};
             m.topology.hcon[h + 1] = {f, 0, h, h};
             m.topology.fcon[f] = h;
         },
         UnwrapErrorKind::BrokenInputFace},
        {"a face handle out of range", [](Mesh& m) { m.topology.fcon[1] = 9999; },
         UnwrapErrorKind::BrokenInputTopology},
        {"corner UVs missing", [](Mesh& m) { m.hdata.uvs.clear(); }, UnwrapErrorKind::BrokenInputTopology},
        {"positions missing", [](Mesh& m) { m.vdata.positions.resize(2); }, UnwrapErrorKind::BrokenInputTopology},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh = grid(2, 1);
        c.damage(mesh);
        const auto islands = UvIslands::build(mesh, nullptr);
        ASSERT_FALSE(islands.has_value());
        EXPECT_EQ(islands.error().kind, c.expected);
    }
}

TEST(UnwrapError, DiagnosticTexts) {
    EXPECT_EQ(message(UnwrapError(UnwrapErrorKind::SolverConstaintsFailure)), "SolverConstaintsFailure");
    EXPECT_EQ(message(UnwrapError(UnwrapErrorKind::BrokenInputFace)), "BrokenInputFace");
    EXPECT_EQ(message(UnwrapError::packer({3, PackerError::DegenerateIsland})),
              "PackerInput(PackerInputError { island_index: 3, error: DegenerateIsland })");
}

}  // namespace
}  // namespace tv::editmesh
