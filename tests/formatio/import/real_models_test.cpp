// Real files from Debian's assimp-testmodels (scripts/setup installs it),
// written by Blender and other tools, read by our loader and by assimp's:
// the polygons, corners, attributes, their sums and the extent must agree.

#include <algorithm>
#include <filesystem>
#include <limits>

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <assimp/Importer.hpp>

#include "formatio/import/load_scene.h"

namespace tv::formatio {
namespace {

namespace fs = std::filesystem;

const fs::path kModels = "/usr/share/assimp/models";

struct Extent {
    base::Vec3 low{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                   std::numeric_limits<float>::max()};
    base::Vec3 high{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                    -std::numeric_limits<float>::max()};

    void add(float x, float y, float z) {
        low = {std::min(low.x, x), std::min(low.y, y), std::min(low.z, z)};
        high = {std::max(high.x, x), std::max(high.y, y), std::max(high.z, z)};
    }
};

// What both readers can say of a file, summed over its placed meshes.
struct Summary {
    std::size_t polygons = 0;
    std::size_t corners = 0;
    bool normals = false;
    bool uvs = false;
    Extent extent;
    // Sums over the corners, which do not depend on the corners' order.
    double normal_sum[3] = {0, 0, 0};
    double uv_sum[2] = {0, 0};

    void add_corner_normal(float x, float y, float z) {
        normal_sum[0] += x;
        normal_sum[1] += y;
        normal_sum[2] += z;
    }
    void add_corner_uv(float u, float v) {
        uv_sum[0] += u;
        uv_sum[1] += v;
    }
};

Summary ours(const fs::path& path) {
    auto meshes = load_scene_file(path, {});
    EXPECT_TRUE(meshes.has_value()) << (meshes ? "" : meshes.error().text);
    Summary summary;
    if (!meshes) return summary;
    for (const MeshArrays& mesh : *meshes) {
        summary.polygons += mesh.face_count();
        summary.corners += mesh.corner_count();
        summary.normals |= mesh.normals.has_value();
        summary.uvs |= mesh.uvs.has_value();
        for (const std::uint32_t v : mesh.indices)
            summary.extent.add(mesh.positions[v].x, mesh.positions[v].y, mesh.positions[v].z);
        if (mesh.normals)
            for (const base::Vec3& n : *mesh.normals) summary.add_corner_normal(n.x, n.y, n.z);
        if (mesh.uvs)
            for (const base::Vec2& uv : *mesh.uvs) summary.add_corner_uv(uv.x, uv.y);
    }
    return summary;
}

// assimp with every placement baked in and nothing else changed: points
// and lines, which we do not import, left out.
Summary theirs(const fs::path& path) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path.string(), aiProcess_PreTransformVertices);
    EXPECT_NE(scene, nullptr) << importer.GetErrorString();
    Summary summary;
    if (scene == nullptr) return summary;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh& mesh = *scene->mMeshes[m];
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            if (face.mNumIndices < 3) continue;
            ++summary.polygons;
            summary.corners += face.mNumIndices;
            for (unsigned k = 0; k < face.mNumIndices; ++k) {
                const unsigned v = face.mIndices[k];
                summary.extent.add(mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z);
                if (mesh.HasNormals())
                    summary.add_corner_normal(mesh.mNormals[v].x, mesh.mNormals[v].y, mesh.mNormals[v].z);
                if (mesh.HasTextureCoords(0))
                    summary.add_corner_uv(mesh.mTextureCoords[0][v].x, mesh.mTextureCoords[0][v].y);
            }
        }
        summary.normals |= mesh.HasNormals();
        summary.uvs |= mesh.HasTextureCoords(0);
    }
    return summary;
}

void expect_near(const base::Vec3& a, const base::Vec3& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(RealModels, OurReadersAgreeWithAssimpOnFilesOfBlenderAndOtherTools) {
    // glTF and GLB, binary FBX, ASCII and binary STL, by the tool that
    // wrote them.
    const char* const files[] = {
        "glTF2/ClearCoat-glTF/ClearCoatTest.gltf",                // Blender
        "glTF2/BoxTexcoords-glTF/boxTexcoords.gltf",              // Blender
        "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",  // COLLADA2GLTF
        "glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf",       // base64 buffer
        "FBX/spider.fbx",                                         // Blender
        "FBX/huesitos.fbx",                                       // Blender
        "FBX/animation_with_skeleton.fbx",                        // Blender
        "FBX/global_settings.fbx",                                // Blender
        "FBX/box.fbx",                                            // FBX SDK
        "STL/Spider_ascii.stl",
        "STL/sphereWithHole.stl",
        "STL/Spider_binary.stl",
    };
    if (!fs::exists(kModels)) GTEST_SKIP() << "assimp-testmodels is not installed";
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const fs::path path = kModels / file;
        ASSERT_TRUE(fs::exists(path));
        const Summary a = ours(path), b = theirs(path);
        EXPECT_GT(a.polygons, 0u);
        EXPECT_EQ(a.polygons, b.polygons);
        EXPECT_EQ(a.corners, b.corners);
        EXPECT_EQ(a.normals, b.normals);
        EXPECT_EQ(a.uvs, b.uvs);
        const float size = std::max(
            {b.extent.high.x - b.extent.low.x, b.extent.high.y - b.extent.low.y, b.extent.high.z - b.extent.low.z});
        expect_near(a.extent.low, b.extent.low, 1e-4f * size);
        expect_near(a.extent.high, b.extent.high, 1e-4f * size);
        // Per-corner normals and UVs, within float rounding over the corners
        // (and the odd facet normal that a reader rescales).
        const double tolerance = 1e-4 * static_cast<double>(b.corners) + 1e-3;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.normal_sum[c], b.normal_sum[c], tolerance) << "normal " << c;
        for (int c = 0; c < 2; ++c) EXPECT_NEAR(a.uv_sum[c], b.uv_sum[c], tolerance) << "uv " << c;
    }
}

}  // namespace
}  // namespace tv::formatio
