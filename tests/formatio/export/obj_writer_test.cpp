/*
 * Compares the OBJ and MTL writers' output with literal text, so a changed space, number form or
 * line order fails a test. The whole-scene tests go through write_scene, while the block tests
 * call write_obj on an ObjWriter, whose text and v, vt and vn bases carry over from one object to
 * the next. Number formatting and the material file have their own tables. The last test feeds
 * written text to the importer and compares the arrays that come back.
 */
#include "formatio/export/obj_writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "formatio/export/internal/text_numbers.h"
#include "formatio/import/obj_reader.h"

namespace tv::formatio::obj {
namespace {

using test::instance;
using test::unit_quad;
using test::unit_quad_uv_normals;

// Mesh A (index 0) has UVs, normals and a material, and no instance uses it; B (index 1) is placed
// once, shifted by 2 in x. The output therefore holds B under the instance's name and A under its
// own.
Scene two_object_scene() {
    Scene scene;
    scene.name = "Test";
    scene.meshes = {unit_quad_uv_normals("A"), unit_quad("B")};
    // One entry, because the quad is a single face. The scene has no material list, yet the writer
    // still prints the index as material_2.
    scene.meshes[0].material_indices = std::vector<std::uint32_t>{2};
    scene.instances = {instance("B moved", 1, test::translate(2, 0, 0))};
    return scene;
}

// The second object's numbers continue after the first's; vt and vn follow
// corners, and the unused mesh A comes after the instance.
TEST(ObjWriter, TwoObjectsGoldenText) {
    auto text = write_scene(two_object_scene(), "test.mtl");
    ASSERT_TRUE(text) << text.error().text;
    // Numbers count from 1 through the whole text. B takes positions 1 to 4 and has no UVs or
    // normals, so A's first corner is 5/1/1: position 5, but the first vt and the first vn.
    EXPECT_EQ(*text,
              "# Scene: Test\n\nmtllib test.mtl\n\n"
              "o B moved\nv 2 0 0\nv 3 0 0\nv 3 1 0\nv 2 1 0\nf 1 2 3 4\n\n"
              "o A\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
              "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
              "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n"
              "usemtl material_2\nf 5/1/1 6/2/2 7/3/3 8/4/4\n\n");
}

TEST(ObjWriter, ObjectBlocks) {
    struct Row {
        const char* name;
        MeshArrays mesh;
        std::array<float, 16> transform;
        std::string object_name;
        std::string expected_tail;  // from the first vt, vn or f line on
    };
    MeshArrays uv_only = unit_quad();
    uv_only.uvs = std::vector<base::Vec2>{{0, 0}, {1, 0}, {1, 1}, {0.25f, 0.75f}};
    MeshArrays normals_only = unit_quad();
    // Length 2 on purpose: the expected "vn 0 0 1" lines appear only if the writer normalises.
    normals_only.normals = std::vector<base::Vec3>(4, base::Vec3{0, 0, 2});
    MeshArrays materials = unit_quad();
    // A fifth point above the quad gives five triangles: two for the base and three sides, 15
    // corners in all.
    materials.positions.push_back({0, 0, 1});
    materials.face_sizes = {3, 3, 3, 3, 3};
    materials.indices = {0, 1, 2, 0, 2, 3, 0, 1, 4, 1, 2, 4, 2, 3, 4};
    // usemtl is written only when the material changes, so 2, 2, 5, 2 gives three usemtl lines.
    // The fifth face adds none and stays under material_2.
    materials.material_indices = std::vector<std::uint32_t>{2, 2, 5, 2};  // last face has none
    // The mirror has a negative determinant, so corners 1 2 3 4 come out as 4 3 2 1 to keep the
    // face pointing the same way, and a normal's zero x becomes -0. Under scale (2, 1, 4) the
    // normal's z goes from 2 to 2/4 = 0.5 and is then normalised to 1. The flat scale has no
    // inverse: its normals become zero and the corner order stays.
    const Row rows[] = {
        {"UVs only", uv_only, test::scale(1, 1, 1), "o", "vt 0 0\nvt 1 0\nvt 1 1\nvt 0.25 0.75\nf 1/1 2/2 3/3 4/4\n\n"},
        {"normals only, normalised", normals_only, test::scale(1, 1, 1), "o",
         "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nf 1//1 2//2 3//3 4//4\n\n"},
        {"mirror reverses the corners", unit_quad_uv_normals(), test::scale(-1, 1, 1), "o",
         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn -0 0 1\nvn -0 0 1\nvn -0 0 1\nvn -0 0 1\nf 4/4/4 3/3/3 2/2/2 1/1/1\n\n"},
        {"inverse transpose of a non-uniform scale", normals_only, test::scale(2, 1, 4), "o",
         "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nf 1//1 2//2 3//3 4//4\n\n"},
        {"flat scale zeroes the normals", unit_quad_uv_normals(), test::scale(1, 0, 1), "o",
         "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 0\nvn 0 0 0\nvn 0 0 0\nvn 0 0 0\nf 1/1/1 2/2/2 3/3/3 4/4/4\n\n"},
        {"material switches", materials, test::scale(1, 1, 1), "o",
         "usemtl material_2\nf 1 2 3\nf 1 3 4\nusemtl material_5\nf 1 2 5\nusemtl material_2\nf 2 3 5\nf 3 4 5\n\n"},
        {"line breaks in the name", unit_quad(), test::scale(1, 1, 1), "two\r\nwords", "f 1 2 3 4\n\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ObjWriter writer;
        ASSERT_TRUE(write_obj(writer, row.mesh, row.transform, row.object_name));
        // Carriage return and line feed are replaced one by one, hence two underscores.
        const std::string head = "o " + (row.object_name == "o" ? std::string("o") : std::string("two__words")) + "\n";
        EXPECT_EQ(writer.text.substr(0, head.size()), head);
        // find gives npos, the largest size_t, for a line kind that is absent, so min picks the
        // earliest one present.
        const std::size_t first = std::min({writer.text.find("\nvt "), writer.text.find("\nvn "),
                                            writer.text.find("\nusemtl"), writer.text.find("\nf ")});
        // Must stop here: npos + 1 wraps to 0, and the next check would compare the whole text.
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(writer.text.substr(first + 1), row.expected_tail);
    }
}

TEST(ObjWriter, BasesAdvanceOnlyByPresentArrays) {
    ObjWriter writer;
    ASSERT_TRUE(write_obj(writer, unit_quad_uv_normals(), test::scale(1, 1, 1), "a"));
    ASSERT_TRUE(write_obj(writer, unit_quad(), test::scale(1, 1, 1), "b"));
    // Each base is the next free number, starting at 1: two quads give 1 + 4 + 4 = 9, while only
    // the first one moves vt and vn to 1 + 4 = 5.
    EXPECT_EQ(writer.v_base, 9u);
    EXPECT_EQ(writer.vt_base, 5u);
    EXPECT_EQ(writer.vn_base, 5u);
}

TEST(ObjWriter, NonFiniteTransformedPositionIsRefused) {
    Scene scene;
    scene.meshes = {unit_quad()};
    // Finite as stored, but 3e38 * 10 is past the largest float (about 3.4e38) and becomes
    // infinity, so only a check after the transform can catch it.
    scene.meshes[0].positions[1] = {3e38f, 0, 0};
    scene.instances = {instance("Big", 0, test::scale(10, 1, 1))};
    auto text = write_scene(scene, "");
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), scene_error(SceneIoError::Kind::InvalidExport, "transformed position is not finite"));
}

TEST(ObjWriter, ShortestNumberForm) {
    // The fewest digits that still identify the float, without an exponent. 1.5e-45f is stored as
    // the smallest subnormal, about 1.4e-45, for which the single digit 1 in the 45th place is
    // enough.
    const std::pair<float, const char*> rows[] = {
        {1.0f, "1"},
        {0.5f, "0.5"},
        {0.1f, "0.1"},
        {1e-7f, "0.0000001"},
        {-0.0f, "-0"},
        {1e20f, "100000000000000000000"},
        {-123.25f, "-123.25"},
        {1.5e-45f, "0.000000000000000000000000000000000000000000001"},
        {3.4028235e38f, "340282350000000000000000000000000000000"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
    };
    for (const auto& [value, text] : rows) {
        std::string out;
        internal::append_shortest(out, value);
        EXPECT_EQ(out, text);
    }
}

TEST(MtlWriter, GoldenText) {
    std::vector<SceneMaterial> materials(2, export_base_material());
    materials[1].base_color = {0.5f, 0.25f, 1, 0.5f};
    materials[1].emissive = {1, 0, 0};
    // Ns falls as roughness rises: 0.5 gives 500.0000 and, further down, 0 gives 1000.0000.
    // Metalness 0.25 is repeated in all three Ks values.
    materials[1].roughness = 0.5f;
    materials[1].metalness = 0.25f;
    materials[1].base_color_texture = 0;
    materials[1].normal_texture = 1;
    materials[1].emissive_texture = 5;   // no such embedded image: skipped
    materials[1].occlusion_texture = 0;  // never written from a slot
    // The second field is the material index. Links follow the material's own lines in list order,
    // so material_1 gets its occlusion file before n2.png, and its second bump line does not
    // replace the first.
    const std::vector<ExternalTextureBinding> bindings = {{"occ file.png", 1, ExportTextureKind::OcclusionMap},
                                                          {"c.png", 0, ExportTextureKind::ColorMap},
                                                          {"n2.png", 1, ExportTextureKind::NormalMap}};
    auto text = write_mtl(materials, {"a.png", "n.png"}, bindings);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              "# Wavefront MTL\n\n"
              "newmtl material_0\nKd 1 1 1\nKe 0 0 0\nNs 0.0000\nKs 0 0 0\nmap_Kd c.png\n\n"
              "newmtl material_1\nKd 0.5 0.25 1\nmap_Kd a.png\nKe 1 0 0\nNs 500.0000\nKs 0.25 0.25 0.25\n"
              "bump n.png\nmap_Ka occ file.png\nbump n2.png\n\n");
    auto empty = write_mtl({}, {}, {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "# Wavefront MTL\n\n");
    materials[0].roughness = 0.0f;
    EXPECT_NE(write_mtl(materials, {}, {})->find("Ns 1000.0000\n"), std::string::npos);
}

TEST(ObjWriter, ReadsBackThroughTheImporter) {
    Scene scene = two_object_scene();
    // Values like 0.1f have no exact binary form, so the exact comparison below holds only if the
    // printed digits read back to the same float.
    scene.meshes[0].uvs = std::vector<base::Vec2>{{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, {0.7f, 0.8f}};
    // Four different normals expose swapped corners, and their unit length means normalising does
    // not alter them.
    scene.meshes[0].normals = std::vector<base::Vec3>{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    auto text = write_scene(scene, "");
    ASSERT_TRUE(text);
    auto read = read_scene_bytes({reinterpret_cast<const std::uint8_t*>(text->data()), text->size()}, "t.obj");
    ASSERT_TRUE(read) << debug_text(read.error());
    ASSERT_EQ(read->meshes.size(), 2u);
    // Meshes come back in written order, so the moved B, scene mesh 1, is read mesh 0.
    const MeshArrays& moved = read->meshes[0];
    const MeshArrays& a = read->meshes[1];
    ASSERT_EQ(moved.corner_count(), 4u);
    ASSERT_EQ(a.corner_count(), 4u);
    for (std::size_t j = 0; j < 4; ++j) {
        // Compared through the indices, so the test does not depend on how the importer orders its
        // positions.
        EXPECT_EQ(moved.positions[moved.indices[j]], (scene.meshes[1].positions[j] + base::Vec3{2, 0, 0}));
        EXPECT_EQ(a.positions[a.indices[j]], scene.meshes[0].positions[j]);
    }
    ASSERT_TRUE(a.uvs && a.normals);
    EXPECT_EQ(*a.uvs, *scene.meshes[0].uvs);
    EXPECT_EQ(*a.normals, *scene.meshes[0].normals);
}

}  // namespace
}  // namespace tv::formatio::obj
