#include "formatio/import/mesh_arrays_ops.h"

#include <cmath>

#include <gtest/gtest.h>

#include "support/mesh_builders.h"

namespace tv::formatio {
namespace {

using base::Vec2;
using base::Vec3;

MeshArrays two_triangles() {
    MeshArrays mesh;
    mesh.name = "first";
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    mesh.indices = {0, 1, 2, 1, 3, 2};
    mesh.face_sizes = {3, 3};
    return mesh;
}

TEST(MeshArraysOpsTest, AppendFillsOptionalArraysOnTheSideThatLacksThem) {
    MeshArrays self = two_triangles();
    self.tangents = std::vector<target::Tangent>(6, target::Tangent{0, 1, 0, -1});
    MeshArrays other = two_triangles();
    other.name = "second";
    other.uvs = std::vector<Vec2>(6, Vec2{0.5f, 0.5f});
    other.material_indices = std::vector<std::uint32_t>{2, 3};
    other.colors = std::vector<target::Rgba>(4, target::Rgba{1, 1, 1, 1});
    for (bool owned : {false, true}) {
        SCOPED_TRACE(owned);
        MeshArrays result = self;
        MeshArrays copy = other;
        ASSERT_TRUE(owned ? append_owned(result, std::move(copy)) : append(result, copy));
        EXPECT_EQ(result.name, "first");
        EXPECT_EQ(result.indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6}));
        EXPECT_EQ(*result.material_indices, (std::vector<std::uint32_t>{0, 0, 2, 3}));
        EXPECT_EQ((*result.uvs)[5], (Vec2{0, 0}));
        EXPECT_EQ((*result.uvs)[6], (Vec2{0.5f, 0.5f}));
        EXPECT_EQ((*result.tangents)[11], (target::Tangent{1, 0, 0, 1}));
        EXPECT_EQ((*result.colors)[0], (target::Rgba{0, 0, 0, 0}));
        EXPECT_EQ((*result.colors)[7], (target::Rgba{1, 1, 1, 1}));
        EXPECT_FALSE(result.normals);
    }
    MeshArrays empty;
    empty.name = "kept";
    ASSERT_TRUE(append_owned(empty, two_triangles()));
    EXPECT_EQ(empty.name, "kept");
    EXPECT_EQ(empty.face_sizes.size(), 2u);
}

TEST(MeshArraysOpsTest, FromTargetsOffsetsIndices) {
    auto piece = [](std::size_t triangles, bool with_colors) {
        target::TargetGeometry g;
        std::vector<Vec3> positions;
        std::vector<std::uint32_t> indices;
        for (std::size_t t = 0; t < triangles; ++t) {
            for (int k = 0; k < 3; ++k) {
                indices.push_back(static_cast<std::uint32_t>(positions.size()));
                positions.push_back({float(t), float(k), 0});
            }
        }
        g.positions = target::SharedArray<Vec3>(positions);
        g.indices = target::SharedArray<std::uint32_t>(indices);
        if (with_colors)
            g.colors = target::SharedArray<target::Rgb8>(std::vector<target::Rgb8>(positions.size(), {255, 0, 51}));
        return g;
    };
    const std::vector<target::TargetGeometry> pieces{piece(4, false), piece(5, true)};
    MeshArrays merged = from_targets(pieces);
    EXPECT_EQ(merged.indices.size(), 27u);
    EXPECT_EQ(merged.face_sizes, std::vector<std::uint16_t>(9, 3));
    EXPECT_EQ(merged.indices[12], 12u);
    EXPECT_EQ(merged.positions.size(), 27u);
    ASSERT_TRUE(merged.colors);
    EXPECT_EQ(merged.colors->size(), 15u);  // only the second piece has colours
    EXPECT_FLOAT_EQ((*merged.colors)[0][2], 0.2f);
}

TEST(MeshArraysOpsTest, FromEditMeshWalksFaceLoopsAndSkipsZeroUvs) {
    editmesh::Mesh grid = test_support::grid(2, 1);  // two quads
    grid.vdata.positions.push_back({9, 9, 9});       // an unused vertex stays
    grid.vdata.resize(grid.vdata.positions.size());
    grid.topology.vcon.push_back(editmesh::kNone);
    MeshArrays arrays = from_edit_mesh(grid);
    EXPECT_EQ(arrays.face_sizes, (std::vector<std::uint16_t>{4, 4}));
    EXPECT_EQ(arrays.positions.back(), (Vec3{9, 9, 9}));
    EXPECT_FALSE(arrays.uvs);
    for (std::size_t c = 0; c < 4; ++c)
        EXPECT_EQ(arrays.indices[c], grid.topology.hcon[grid.topology.face_halfedges(grid.topology.fcon[0])[c]].vertex);
    grid.hdata.uvs[grid.topology.fcon[1]] = {0.25f, 0.5f};
    arrays = from_edit_mesh(grid);
    ASSERT_TRUE(arrays.uvs);
    EXPECT_EQ((*arrays.uvs)[4], (Vec2{0.25f, 0.5f}));
}

TEST(MeshArraysOpsTest, FromEditMeshTangentsFollowTheUvDirectionAndMirroring) {
    // Flat grid in the xy plane with u along +x, then mirrored (u along -x):
    // the tangent turns round and so does the handedness.
    for (float u_sign : {1.0f, -1.0f}) {
        SCOPED_TRACE(u_sign);
        editmesh::Mesh grid = test_support::grid(2, 1);
        for (editmesh::HalfEdgeId h = 0; h < grid.halfedge_count(); ++h) {
            const Vec3 p = grid.vdata.positions[grid.topology.hcon[h].vertex];
            grid.hdata.uvs[h] = {u_sign * p.x, p.y};
        }
        const std::vector<Vec2> normals_before = grid.hdata.normal;
        MeshArrays arrays = from_edit_mesh(grid, true);
        ASSERT_TRUE(arrays.normals && arrays.tangents);
        ASSERT_EQ(arrays.tangents->size(), arrays.indices.size());
        for (std::size_t c = 0; c < arrays.indices.size(); ++c) {
            const Vec3 n = (*arrays.normals)[c];
            const target::Tangent t = (*arrays.tangents)[c];
            EXPECT_NEAR(std::abs(n.z), 1.0f, 1e-5f);
            EXPECT_NEAR(t[0], u_sign, 1e-5f);
            EXPECT_NEAR(t[1], 0.0f, 1e-5f);
            EXPECT_EQ(t[3], n.z > 0 ? u_sign : -u_sign);  // (n x t) . dP/dv with dP/dv = +y
        }
        EXPECT_EQ(grid.hdata.normal, normals_before);  // the frames come from a copy
        EXPECT_FALSE(from_edit_mesh(grid).tangents);
    }
}

TEST(MeshArraysOpsTest, SeamsWhereUvsBreak) {
    editmesh::Mesh grid = test_support::grid(2, 1);
    const editmesh::EdgeId shared = test_support::edge(grid, 1, 4);
    const editmesh::EdgeId boundary = test_support::edge(grid, 0, 1);
    grid.edata.flags[boundary] |= editmesh::kEdgeSeam;
    mark_seams_from_uv_discontinuities(grid);
    EXPECT_FALSE(grid.edata.flags[shared] & editmesh::kEdgeSeam);
    EXPECT_FALSE(grid.edata.flags[boundary] & editmesh::kEdgeSeam);
    // Within 1e-6 squared distance: no seam; 0.01 away: seam.
    const editmesh::HalfEdgeId h = 2 * shared;
    grid.hdata.uvs[h] = {0.0005f, 0};
    mark_seams_from_uv_discontinuities(grid);
    EXPECT_FALSE(grid.edata.flags[shared] & editmesh::kEdgeSeam);
    grid.hdata.uvs[h] = {0.01f, 0};
    mark_seams_from_uv_discontinuities(grid);
    EXPECT_TRUE(grid.edata.flags[shared] & editmesh::kEdgeSeam);
}

}  // namespace
}  // namespace tv::formatio
