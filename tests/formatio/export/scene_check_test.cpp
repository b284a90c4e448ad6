/*
 * Feeds small scenes to check_scene_for_export and compares the first failure, including its full
 * debug text. A bad instance is reported under the instance's name and a bad mesh without an
 * instance under its own, so unused meshes are checked too.
 */
#include "formatio/export/internal/scene_check.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace tv::formatio {
namespace {

using test::instance;
using test::unit_quad;

TEST(SceneCheck, FirstFailureInDebugForm) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* name;
        Scene scene;
        const char* text;  // empty: passes
    };
    Scene broken_index{.meshes = {unit_quad("Bad")}};
    // The quad has four positions, so index 9 is out of range; it belongs to face 0, hence
    // Some(0).
    broken_index.meshes[0].indices[2] = 9;
    Scene short_uvs{.meshes = {unit_quad("Uv")}};
    // Three UVs for four corners. No single face is at fault, so the face index is None.
    short_uvs.meshes[0].uvs = std::vector<base::Vec2>(3);
    Scene sizes_past_corners{.meshes = {unit_quad("Sizes")}};
    // Face 0 uses corners 0 to 2; face 1 would need 3 to 5 of only four, so it is the one named.
    sizes_past_corners.meshes[0].face_sizes = {3, 3};
    // Quotes and line breaks in names are escaped in the text. The last row's final matrix value
    // is 2 instead of 1, and this check accepts it.
    const Row rows[] = {
        {"instance of a missing mesh",
         {.meshes = {unit_quad(), unit_quad(), unit_quad()}, .instances = {instance("Five", 5, test::scale(1, 1, 1))}},
         "FaceRepairError { mesh_name: \"Five\", face_index: None, kind: InvalidMesh }"},
        {"NaN in the transform",
         {.meshes = {unit_quad()}, .instances = {instance("Cube", 0, test::scale(nan, 1, 1))}},
         "FaceRepairError { mesh_name: \"Cube\", face_index: None, kind: InvalidMesh }"},
        {"quote in the name",
         {.meshes = {unit_quad()}, .instances = {instance("a\"b\n", 0, test::scale(1, 1, 1 / 0.0f))}},
         "FaceRepairError { mesh_name: \"a\\\"b\\n\", face_index: None, kind: InvalidMesh }"},
        {"corner index past the positions", broken_index,
         "FaceRepairError { mesh_name: \"Bad\", face_index: Some(0), kind: InvalidMesh }"},
        {"per-corner array of the wrong length", short_uvs,
         "FaceRepairError { mesh_name: \"Uv\", face_index: None, kind: InvalidMesh }"},
        {"face sizes past the corners", sizes_past_corners,
         "FaceRepairError { mesh_name: \"Sizes\", face_index: Some(1), kind: InvalidMesh }"},
        {"bottom row is left to the writers",
         {.meshes = {unit_quad()}, .instances = {instance("W", 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2})}},
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto checked = check_scene_for_export(row.scene);
        if (std::string_view(row.text).empty()) {
            EXPECT_TRUE(checked);
        } else {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error(), scene_error(SceneIoError::Kind::InvalidExport, row.text));
        }
    }
}

}  // namespace
}  // namespace tv::formatio
