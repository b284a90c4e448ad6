/*
 * Runs the mesh repair passes on small hand-numbered meshes and checks the corner indices they
 * leave. Splitting appends vertices and renumbers face corners, so an index at or above the
 * original vertex count names a copy, whose position must equal its source's. build_topology gets
 * one mesh it must leave alone and one with a pinched vertex. The last test covers rebuilding the
 * instance list from the meshes.
 */
#include "target/manifold_repair.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tv::target {
namespace {

using base::Vec3;

// Position (v, v*v, 1) and red v/10 differ from vertex to vertex, so a copy taken from the wrong
// source shows up. The shapes mean nothing geometrically; these tests depend on connectivity.
MeshArrays mesh_of(std::uint32_t vertices, const std::vector<std::vector<std::uint32_t>>& faces) {
    MeshArrays m;
    for (std::uint32_t v = 0; v < vertices; ++v) m.positions.push_back({float(v), float(v * v), 1});
    m.colors = std::vector<Rgba>(vertices);
    for (std::uint32_t v = 0; v < vertices; ++v) (*m.colors)[v] = {float(v) / 10, 0, 0, 1};
    for (const auto& f : faces) {
        m.face_sizes.push_back(std::uint16_t(f.size()));
        m.indices.insert(m.indices.end(), f.begin(), f.end());
    }
    return m;
}

// Two uses are fine only in opposite directions: {0, 1, 2} and {0, 1, 3} both walk from 0 to 1, so
// that edge is bad with just two faces.
bool has_bad_edge(const MeshArrays& m) {
    for (const auto& [edge, uses] : build_edge_map(m)) {
        if (uses.size() > 2 || (uses.size() == 2 && uses[0].forward == uses[1].forward)) return true;
    }
    return false;
}

struct SplitCase {
    std::string name;
    std::uint32_t vertices;
    std::vector<std::vector<std::uint32_t>> faces;
    std::vector<std::uint32_t> indices;  // after the split
    std::vector<std::uint32_t> copied;   // source of each new vertex
};

TEST(SplitNonmanifoldEdges, SeparatesSheetsThenFaces) {
    const std::vector<SplitCase> cases = {
        // Components 0, 1, 2 meet only along edge 0-1: the first keeps it,
        // the others get (0, 1), (0, 2), (1, 1), (1, 2).
        {"three triangles on one edge",
         5,
         {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}},
         {0, 1, 2, 7, 5, 3, 6, 8, 4},
         {0, 0, 1, 1}},
        {"two triangles with the same winding", 4, {{0, 1, 2}, {0, 1, 3}}, {0, 1, 2, 4, 5, 3}, {0, 1}},
        // The quad joins both triangles through good edges: one component,
        // so each face on the bad edge gets its own copies of both ends.
        {"faces connected elsewhere",
         4,
         {{0, 1, 2}, {0, 1, 3}, {2, 1, 0, 3}},
         {4, 7, 2, 5, 8, 3, 2, 9, 6, 3},
         {0, 0, 0, 1, 1, 1}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        MeshArrays m = mesh_of(c.vertices, c.faces);
        const MeshArrays before = m;
        // Without a bad edge at the start, the check after the split would prove nothing.
        ASSERT_TRUE(has_bad_edge(m));
        split_nonmanifold_edges(m);
        EXPECT_EQ(m.indices, c.indices);
        // Originals stay in the arrays even when no corner uses them any more: in the last case 0
        // and 1 are both replaced, yet the count is 4 + 6 = 10.
        ASSERT_EQ(m.positions.size(), c.vertices + c.copied.size());
        for (std::size_t i = 0; i < c.copied.size(); ++i) {
            EXPECT_EQ(m.positions[c.vertices + i], before.positions[c.copied[i]]);
            EXPECT_EQ((*m.colors)[c.vertices + i], (*before.colors)[c.copied[i]]);
        }
        EXPECT_FALSE(has_bad_edge(m));
        EXPECT_EQ(m.face_sizes, before.face_sizes);
    }
}

// A closed, consistently oriented cube of quads.
MeshArrays cube() {
    return mesh_of(8, {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}});
}

TEST(ManifoldRepair, ClosedManifoldPassesUnchanged) {
    MeshArrays m = cube();
    const MeshArrays before = m;
    build_topology(m);
    EXPECT_EQ(m, before);
}

TEST(SplitNonmanifoldVertices, BowTieGetsOneVertexPerFan) {
    // No edge is used twice here, so the fault lies in vertex 0 alone: its two faces share no edge
    // there. The first fan keeps 0 and the second gets 5.
    MeshArrays m = mesh_of(5, {{0, 1, 2}, {0, 3, 4}});
    split_nonmanifold_vertices(m);
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 5, 3, 4}));
    ASSERT_EQ(m.positions.size(), 6u);
    EXPECT_EQ(m.positions[5], m.positions[0]);
    EXPECT_EQ((*m.colors)[5], (*m.colors)[0]);
}

TEST(SplitNonmanifoldVertices, TwoCubesTouchingAtACornerSeparate) {
    // A second cube shares vertex 6 of the first: 15 vertices, one pinch.
    MeshArrays m = cube();
    // Same face pattern as cube(), with 6 in the role of corner 0, 8 to 10 as corners 1 to 3 and
    // 11 to 14 as corners 4 to 7.
    const std::vector<std::vector<std::uint32_t>> second = {{6, 10, 9, 8},  {11, 12, 13, 14}, {6, 8, 12, 11},
                                                            {8, 9, 13, 12}, {9, 10, 14, 13},  {10, 6, 11, 14}};
    for (std::uint32_t v = 8; v < 15; ++v) m.positions.push_back({float(v), 0, 0});
    // Colours are per vertex, so they must grow along with the positions.
    m.colors->resize(15);
    for (const auto& f : second) {
        m.face_sizes.push_back(4);
        m.indices.insert(m.indices.end(), f.begin(), f.end());
    }
    build_topology(m);
    ASSERT_EQ(m.positions.size(), 16u);
    EXPECT_EQ(m.positions[15], m.positions[6]);
    // The first cube keeps 6; every corner of the second cube at 6 moved.
    for (std::size_t c = 0; c < 24; ++c) EXPECT_NE(m.indices[c], 15u);
    // Six quads give the first cube corners 0 to 23, so the second cube starts at 24.
    for (std::size_t c = 24; c < 48; ++c) EXPECT_NE(m.indices[c], 6u);
}

TEST(InstanceEveryMesh, OneIdentityInstancePerMesh) {
    std::vector<MeshArrays> meshes(3);
    meshes[0].name = "a";
    meshes[1].name = "b";
    meshes[2].name = "c";
    // More instances than meshes, so the list has to shrink, and the old name must not survive.
    std::vector<SceneInstance> instances(5);
    instances[0].name = "old";
    instance_every_mesh(meshes, instances);
    ASSERT_EQ(instances.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(instances[i], (SceneInstance{SceneInstance{}.transform, meshes[i].name, i}));
    }
}

}  // namespace
}  // namespace tv::target
