// One mesh exported as STL, OBJ and GLB and read back as a target: the three
// files describe the same surface, so the targets have the same vertices and
// components, whether or not the format shares vertices between corners.

#include <set>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "formatio/export/gltf_writer.h"
#include "formatio/export/obj_writer.h"
#include "formatio/export/stl_writer.h"
#include "formatio/import/gltf_reader.h"
#include "formatio/import/load_scene.h"
#include "formatio/import/mesh_build.h"
#include "formatio/import/obj_reader.h"
#include "formatio/import/stl_reader.h"
#include "target/target.h"

namespace tv::formatio {
namespace {

using base::Vec2;
using base::Vec3;

// Two unit cubes apart, as quads; with `uvs`, every face its own unit square
// (a seam around each face).
MeshArrays two_cubes(bool uvs) {
    static constexpr Vec3 kCorners[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                         {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    static constexpr std::uint32_t kFaces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                                   {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    MeshArrays mesh;
    mesh.name = "Cubes";
    if (uvs) mesh.uvs.emplace();
    for (std::uint32_t cube = 0; cube < 2; ++cube) {
        const float x = 3.0f * static_cast<float>(cube);
        for (const Vec3& p : kCorners) mesh.positions.push_back({x + p.x, p.y, p.z});
        for (const auto& face : kFaces) {
            for (std::uint32_t corner : face) mesh.indices.push_back(8 * cube + corner);
            mesh.face_sizes.push_back(4);
            if (uvs) mesh.uvs->insert(mesh.uvs->end(), {Vec2{0, 0}, Vec2{1, 0}, Vec2{1, 1}, Vec2{0, 1}});
        }
    }
    return mesh;
}

struct TargetCounts {
    std::size_t vertices = 0;
    std::size_t components = 0;
    friend bool operator==(const TargetCounts&, const TargetCounts&) = default;
};

TargetCounts counts_of(std::expected<Scene, SceneIoError> scene) {
    EXPECT_TRUE(scene) << debug_text(scene.error());
    if (!scene) return {};
    auto meshes = bake_scene(std::move(*scene));
    EXPECT_TRUE(meshes) << meshes.error();
    if (!meshes) return {};
    auto merged = merge_all(std::move(*meshes), "Cubes");
    EXPECT_TRUE(merged);
    auto target = target::Target::from_mesh_arrays(std::move(*merged));
    EXPECT_TRUE(target);
    TargetCounts counts;
    std::set<std::uint8_t> components;
    for (const auto& piece : *target->pieces()) {
        counts.vertices += piece.positions.size();
        for (std::uint8_t c : piece.triangle_component) components.insert(c);
    }
    counts.components = components.size();
    return counts;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ExportedTargetTest, StlObjAndGlbOfOneMeshGiveTheSameTarget) {
    for (bool uvs : {false, true}) {
        SCOPED_TRACE(uvs ? "with UVs" : "without UVs");
        Scene scene;
        scene.meshes = {two_cubes(uvs)};
        scene.instances = {test::instance("Cubes", 0, test::scale(1, 1, 1))};
        auto obj = obj::write_scene(scene, "");
        auto glb = gltf::write_document(scene, {});
        ASSERT_TRUE(obj && glb);
        const TargetCounts from_obj = counts_of(obj::read_scene_bytes(bytes_of(*obj), "cubes.obj"));
        const TargetCounts from_glb = counts_of(gltf::read_scene_bytes(*glb, "cubes.glb"));
        EXPECT_EQ(from_obj.components, 2u);
        // The UV seams split corners; without UVs each cube keeps its 8.
        if (uvs) EXPECT_GT(from_obj.vertices, 16u);
        else EXPECT_EQ(from_obj.vertices, 16u);
        EXPECT_EQ(from_glb, from_obj);
        if (uvs) continue;  // STL carries no UVs
        auto stl = stl::write_binary(scene);
        ASSERT_TRUE(stl);
        EXPECT_EQ(counts_of(stl::read_scene_bytes(*stl, "cubes.stl")), from_obj);
    }
}

}  // namespace
}  // namespace tv::formatio
