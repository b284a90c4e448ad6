// Tangent frames of the vertex records.

#include "editmesh/tangents.h"

#include <gtest/gtest.h>

#include "bake/bake_geometry.h"
#include "bake/bake_scenes.h"
#include "editmesh/octahedral.h"

namespace tv::bake {
namespace {

using editmesh::generate_tangents;
using editmesh::mikktspace_tangents;

std::vector<EditMeshVertex> plane_records(editmesh::Mesh& mesh) {
    mesh.compute_corner_normals();
    return corner_records(mesh);
}

TEST(Tangents, RecordsOfAPlaneGetTheUDirection) {
    editmesh::Mesh mesh = test::uv_square(3, {0, 0, 0}, 1.0f, {0, 0}, 1.0f);
    auto records = plane_records(mesh);
    generate_tangents(mesh.halfedge_count(), records, triangle_corners(mesh));
    for (std::uint32_t h = 0; h < records.size(); ++h) {
        if (mesh.topology.hcon[h].face == editmesh::kNone) {
            // No triangle uses a boundary half-edge.
            EXPECT_EQ(records[h].tangent, (base::Vec2{})) << h;
            EXPECT_EQ(records[h].data2 & kTangentSignNegative, 0u);
            continue;
        }
        const base::Vec3 t = editmesh::decode_octahedral_normal(records[h].tangent);
        EXPECT_NEAR(t.x, 1.0f, 1e-6f) << h;
        EXPECT_EQ(tangent_sign(records[h]), 1.0f) << h;
    }
}

TEST(Tangents, MirroredAndRotatedUVs) {
    // One triangle, counter-clockwise about +z, with the UV layouts below.
    struct Row {
        const char* name;
        std::array<Vec2, 3> uvs;
        Vec3 tangent;
        float sign;
    };
    const Row rows[] = {
        {"plain", {{{0, 0}, {1, 0}, {0, 1}}}, {1, 0, 0}, 1.0f},
        {"U mirrored", {{{1, 0}, {0, 0}, {1, 1}}}, {-1, 0, 0}, -1.0f},
        {"V mirrored", {{{0, 1}, {1, 1}, {0, 0}}}, {1, 0, 0}, -1.0f},
        {"rotated a quarter turn", {{{0, 0}, {0, -1}, {1, 0}}}, {0, 1, 0}, 1.0f},
    };
    const std::vector<Vec3> positions{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<Vec3> normals(3, Vec3{0, 0, 1});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<Vec2> uvs(row.uvs.begin(), row.uvs.end());
        const auto frames = mikktspace_tangents({positions, normals, uvs});
        ASSERT_EQ(frames.size(), 3u);
        for (const auto& f : frames) {
            EXPECT_NEAR(f[0], row.tangent.x, 1e-6f);
            EXPECT_NEAR(f[1], row.tangent.y, 1e-6f);
            EXPECT_NEAR(f[2], row.tangent.z, 1e-6f);
            EXPECT_EQ(f[3], row.sign);
        }
    }
}

TEST(Tangents, EmptyTriangleListAndWrongCountLeaveZeroTangents) {
    editmesh::Mesh mesh = test::uv_square(1, {0, 0, 0}, 1.0f, {0, 0}, 1.0f);
    auto records = plane_records(mesh);
    generate_tangents(mesh.halfedge_count(), records, {});
    for (const auto& r : records) {
        EXPECT_EQ(r.tangent, (base::Vec2{}));
        EXPECT_EQ(r.data2 & kTangentSignNegative, 0u);
    }
    const auto triangles = triangle_corners(mesh);
    generate_tangents(mesh.halfedge_count() + 1, records, triangles);
    for (const auto& r : records) EXPECT_EQ(r.tangent, (base::Vec2{}));
}

TEST(Tangents, DegenerateTriangleTakesTheFrameOfItsWeldedNeighbour) {
    // A good triangle and a degenerate one (two equal positions) sharing a
    // corner with identical position, normal and UV.
    const std::vector<Vec3> positions{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 0}};
    const std::vector<Vec3> normals(6, Vec3{0, 0, 1});
    const std::vector<Vec2> uvs{{0, 0}, {1, 0}, {0, 1}, {0, 0}, {0, 0}, {1, 1}};
    const auto frames = mikktspace_tangents({positions, normals, uvs});
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[3], frames[0]);
    EXPECT_EQ(frames[4], frames[0]);
    EXPECT_NEAR(frames[0][0], 1.0f, 1e-6f);
    EXPECT_EQ(frames[0][3], 1.0f);
}

}  // namespace
}  // namespace tv::bake
