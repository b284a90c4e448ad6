// Every kind of GLB the export writes, checked by the Khronos glTF validator
// (the npm package, run under node): the writer's own scenes and whole
// export requests with embedded, linked, PNG and JPEG textures.

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "document_fixtures.h"
#include "export_request_support.h"
#include "fixtures.h"
#include "formatio/export/gltf_writer.h"
#include "formatio/import/mesh_arrays_ops.h"
#include "support/mesh_builders.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace tv::formatio {
namespace {

namespace fs = std::filesystem;
using document::SceneFormat;
using document::TextureSetOuput;

SceneImage gradient(std::string name, std::uint32_t size) {
    SceneImage image;
    image.name = std::move(name);
    image.width = image.height = size;
    for (std::uint32_t i = 0; i < size * size; ++i) image.pixels.push_back({float(i % size) / size, 0.5f, 0.25f, 1});
    return image;
}

// Scenes that exercise the writer's parts: no materials, corner attributes
// with tangents, several materials split into primitives, generated
// metallic-roughness images, emission above one, mirrored instances.
std::vector<std::pair<std::string, Scene>> writer_scenes() {
    // The name paired with a scene becomes its file name in the test below, so names must be
    // distinct and valid in a path.
    std::vector<std::pair<std::string, Scene>> scenes;
    scenes.emplace_back("empty", Scene{});
    {
        // There is a mesh but no instance here, which leaves it to the writer to place the mesh in
        // the document.
        Scene scene;
        scene.meshes = {test::unit_quad()};
        scenes.emplace_back("plain", std::move(scene));
    }
    {
        editmesh::Mesh torus = test_support::torus(8, 6);
        // UVs are held per halfedge, so the array needs its full size before the loop assigns by
        // index. The values come from the vertex position alone, so halfedges that name the same
        // vertex get the same UV and no seam arises.
        torus.hdata.uvs.resize(torus.halfedge_count());
        for (std::uint32_t h = 0; h < torus.halfedge_count(); ++h) {
            const base::Vec3 p = torus.vdata.positions[torus.topology.hcon[h].vertex];
            torus.hdata.uvs[h] = {0.5f + 0.3f * p.x, 0.5f + 0.3f * p.y};
        }
        MeshArrays mesh = from_edit_mesh(torus, true);
        mesh.name = "Torus";
        std::vector<std::uint32_t> materials(mesh.face_count());
        // Faces 0, 3, 6 and so on get material 2 and the rest material 0. Material 1 exists but no
        // face uses it, so the used indices have a gap.
        for (std::size_t f = 0; f < materials.size(); ++f) materials[f] = f % 3 == 0 ? 2 : 0;
        mesh.material_indices = materials;
        Scene scene;
        scene.meshes = {mesh};
        // The order matters: the material fields below refer to these images by position. The
        // metal image is 8 pixels wide and the rough one 4, so merging them has to cope with
        // unequal sizes.
        scene.images = {gradient("colour", 4), gradient("rough", 4), gradient("metal", 8), gradient("normal", 2)};
        scene.materials.assign(3, export_base_material());
        scene.materials[0].base_color_texture = 0;
        scene.materials[0].roughness_texture = 1;
        scene.materials[0].metalness_texture = 2;
        scene.materials[0].normal_texture = 3;
        // Image 1 serves as the roughness source as well, so one source has two uses in the same
        // material.
        scene.materials[0].occlusion_texture = 1;
        scene.materials[2].emissive = {3, 1, 0};
        scene.materials[2].emissive_texture = 0;
        // Both instances place mesh 0. The negative x scale gives the second a matrix with a
        // negative determinant, which reverses the winding of its triangles.
        scene.instances = {test::instance("Left", 0, test::translate(-2, 0, 0)),
                           test::instance("Mirrored", 0, test::scale(-1, 1, 1))};
        scenes.emplace_back("materials-and-instances", std::move(scene));
    }
    return scenes;
}

// Export requests of several configurations, each into its own folder.
void write_requests(const fs::path& root, std::vector<fs::path>& files) {
    struct Row {
        const char* folder;
        TextureSetOuput textures;
        document::ImageFormat image_format;
        document::FileOutput file_output;
        document::TopologyProcessing topology;
    };
    // The rows vary texture layout, image format, file split and topology together; they are a
    // sample of the combinations, not the full product.
    const Row rows[] = {
        {"bundled-png", TextureSetOuput::SingleBundledTexture, document::ImageFormat::Png,
         document::FileOutput::SingleFile, document::TopologyProcessing::Original},
        {"bundled-jpg", TextureSetOuput::SingleBundledTexture, document::ImageFormat::Jpg,
         document::FileOutput::FilePerObject, document::TopologyProcessing::Triangulated},
        {"linked-png", TextureSetOuput::SingleExtermalTexture, document::ImageFormat::Png,
         document::FileOutput::FilePerObject, document::TopologyProcessing::QuadsAndTriangles},
        {"udims", TextureSetOuput::Udims, document::ImageFormat::Png, document::FileOutput::SingleFile,
         document::TopologyProcessing::Original},
    };
    for (const Row& row : rows) {
        test::Settings settings;
        settings.scene_format = SceneFormat::Gltf;
        settings.textures = row.textures;
        settings.image_format = row.image_format;
        settings.file_output = row.file_output;
        settings.topology = row.topology;
        settings.apply_symmetry = true;
        const auto model =
            test::model(test::list(test::object("A", 0), test::object("B", 1), test::object("C")),
                        {test::texture_set("Body", {{0, 0}, {1, 0}}), test::texture_set("Head")}, settings);
        // The same objects are exported for each row, so a folder per row keeps the results of
        // different settings apart. The folder name also labels a failure.
        const fs::path folder = root / row.folder;
        fs::create_directory(folder);
        base::Notifications notifications;
        test::FakePlatform platform;
        handle_export(model, notifications, platform, {folder, std::nullopt, false});
        // Problems in the export are looked for in the notifications. ADD_FAILURE records one and
        // carries on, so the remaining rows are still exported.
        for (const auto& n : notifications.snapshot()) {
            if (n.kind == base::NotificationKind::Failure) ADD_FAILURE() << row.folder << ": " << n.text;
        }
        // The listing is not recursive and keeps just the GLB files, so textures written next to
        // them are not handed to the validator as documents.
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().extension() == ".glb") files.push_back(entry.path());
        }
    }
}

// Runs the validator, returning its exit status; its report goes to
// `report`.
int run_validator(const std::vector<fs::path>& files, const fs::path& report) {
    // The script path comes first and the files follow as its arguments, so one node process
    // checks them all and gives one status and one report.
    std::vector<std::string> args{"node", std::string(TV_ORACLES_DIR) + "/gltf_validate.cjs"};
    for (const auto& file : files) args.push_back(file.string());
    return test_support::run_program_to_file(std::move(args), report);
}

// Collects the files from both sources first and validates them in a single run, then judges the
// exit status and the report separately.
TEST(GltfValidator, EveryExportedGlbIsValid) {
    test_support::TempFolder folder;
    std::vector<fs::path> files;
    for (const auto& [name, scene] : writer_scenes()) {
        auto bytes = gltf::write_document(scene, {});
        ASSERT_TRUE(bytes) << name << ": " << display_text(bytes.error());
        files.push_back(folder / (name + ".glb"));
        test_support::write_file(files.back(), *bytes);
    }
    write_requests(folder.path(), files);
    // Three files come from writer_scenes, so the requests must add at least five. Without this
    // floor, exports that wrote nothing would leave the test passing on the writer scenes alone.
    ASSERT_GE(files.size(), 8u);
    const int status = run_validator(files, folder / "report.txt");
    const auto report = test_support::read_file(folder / "report.txt");
    const std::string text(report.begin(), report.end());
    // A status of -1 is tested first and ends the test, because without a validator run the checks
    // on the report would only add misleading failures.
    ASSERT_NE(status, -1) << "node could not be started; scripts/setup installs it";
    EXPECT_EQ(status, 0) << "has scripts/setup run npm ci in tests/oracles?\n" << text;
    // One line per file, so a file the validator skipped cannot pass.
    for (const auto& file : files)
        EXPECT_NE(text.find(file.string() + " 0 "), std::string::npos) << file << "\n" << text;
}

}  // namespace
}  // namespace tv::formatio
