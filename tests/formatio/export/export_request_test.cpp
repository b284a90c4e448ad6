/*
 * Exercises handle_export end to end, from a model and a request to the files, shares and
 * notifications that come out. A request holds an optional folder, an optional object index and a
 * flag that asks for the folder dialog; an empty one, {}, leads to a share through the platform.
 * FakePlatform answers the dialog and records shares, and the tests judge the outcome from it,
 * from the notifications and from the folder's contents. Shared files live in private folders that
 * last as long as the platform holds their handle, so tests look at them before clearing kept.
 */
#include "formatio/export/export_request.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "document_fixtures.h"
#include "export_request_support.h"
#include "formatio/export/export_plan.h"
#include "formatio/export/internal/export_folder.h"
#include "formatio/import/gltf_reader.h"
#include "formatio/import/mesh_arrays_ops.h"
#include "formatio/import/obj_reader.h"
#include "formatio/import/stl_reader.h"
#include "support/mesh_builders.h"
#include "support/temp_folder.h"

namespace tv::formatio {
namespace {

namespace fs = std::filesystem;
using document::TextureSetOuput;
using document::TopologyProcessing;
using test::FakePlatform;
using test::object;
using test::Settings;
using test::texture_set;
using test_support::read_file;
using test_support::TempFolder;
using test_support::TemporaryFolderOverride;

std::vector<std::string> texts(const base::Notifications& notifications) {
    std::vector<std::string> out;
    for (const auto& n : notifications.snapshot()) out.push_back(n.text);
    return out;
}


// The texts of the failures among the notifications.
std::vector<std::string> failures(const base::Notifications& notifications) {
    std::vector<std::string> out;
    for (const auto& n : notifications.snapshot()) {
        // A finished export into a folder leaves an Info text too, so an empty texts() would be
        // the wrong sign of success there.
        if (n.kind == base::NotificationKind::Failure) out.push_back(n.text);
    }
    return out;
}

// Directory listings come in no fixed order, so names are sorted before they are compared.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::ranges::sort(names);
    return names;
}

// Names come back in archive order, unsorted. An archive that cannot be opened marks the test as
// failed and gives an empty list, so the caller carries on.
std::vector<std::string> zip_entries(const fs::path& archive) {
    int code = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &code);
    if (zip == nullptr) {
        ADD_FAILURE() << "cannot open " << archive;
        return {};
    }
    std::vector<std::string> names;
    // libzip owns the returned name until the archive is closed, so it is copied into a
    // std::string before zip_discard.
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) names.push_back(zip_get_name(zip, i, 0));
    zip_discard(zip);
    return names;
}

TEST(ExportRequest, AnObjectThatNoLongerExistsIsOnlyReported) {
    const auto model = test::model(test::list(object("A")), {}, Settings{});
    base::Notifications notifications;
    FakePlatform platform;
    TempFolder folder;
    // The model has one object, so index 1 is just past the end, as when an object is deleted
    // before its export runs.
    handle_export(model, notifications, platform, {folder.path(), 1, false});
    EXPECT_EQ(texts(notifications), std::vector<std::string>{"Could not export: object no longer exists"});
    EXPECT_TRUE(folder.entries().empty());
    EXPECT_TRUE(platform.shared.empty());

    // In the user's language when the catalog has the text.
    base::Notifications translated;
    platform.translation = {"export.object_gone", "エクスポートできませんでした：オブジェクトはもう存在しません"};
    handle_export(model, translated, platform, {folder.path(), 1, false});
    EXPECT_EQ(texts(translated), std::vector<std::string>{"エクスポートできませんでした：オブジェクトはもう存在しません"});
}

// Positions, corner order, UVs and normals of what each format keeps, read
// back by the importers. The quad is triangulated first, so every format
// holds the same corners.
TEST(ExportRequest, ExportedMeshesReadBackThroughTheImporters) {
    for (document::SceneFormat format :
         {document::SceneFormat::WavefrontObj, document::SceneFormat::Gltf, document::SceneFormat::Stl}) {
        Settings settings;
        settings.scene_format = format;
        settings.topology = TopologyProcessing::Triangulated;
        const auto model = test::model(test::list(object("Quad")), {}, settings);
        // Works on a clone, so the model still holds the quad and the export has to triangulate it
        // itself.
        editmesh::Mesh expected_mesh = model.objects[0].editmesh.source_mesh.clone();
        ASSERT_TRUE(expected_mesh.triangulate_faces());
        const MeshArrays expected = from_edit_mesh(expected_mesh, true);

        TempFolder folder;
        base::Notifications notifications;
        FakePlatform platform;
        handle_export(model, notifications, platform, {folder.path(), std::nullopt, false});
        // The message is evaluated only when the assertion fails, so indexing [0] never touches an
        // empty list.
        ASSERT_TRUE(failures(notifications).empty()) << failures(notifications)[0];
        const std::string file = "Export." + std::string(scene_extension(format));
        auto scene = format == document::SceneFormat::WavefrontObj ? obj::read_scene(folder / file)
                     : format == document::SceneFormat::Gltf       ? gltf::read_scene(folder / file)
                                                                   : stl::read_scene(folder / file);
        ASSERT_TRUE(scene) << file << ": " << display_text(scene.error());
        ASSERT_EQ(scene->meshes.size(), 1u) << file;
        const MeshArrays& read = scene->meshes[0];
        // Must hold before the loop: equal face sizes mean equal corner counts, which keeps c
        // within the arrays read back.
        ASSERT_EQ(read.face_sizes, expected.face_sizes) << file;
        for (std::size_t c = 0; c < expected.corner_count(); ++c) {
            // Positions are compared through the indices because formats may store vertices
            // differently; STL, for one, repeats a shared vertex in every triangle that uses it.
            // UVs and normals are stored per corner and use c directly.
            EXPECT_EQ(read.positions[read.indices[c]], expected.positions[expected.indices[c]]) << file << c;
            // STL has no UVs and holds one normal per facet, not per corner.
            if (format == document::SceneFormat::Stl) continue;
            EXPECT_EQ(read.uvs.value().at(c), expected.uvs.value().at(c)) << file << c;
            EXPECT_EQ(read.normals.value().at(c), expected.normals.value().at(c)) << file << c;
        }
    }
}

TEST(ExportRequest, TopologyProcessingCutsWhatItShould) {
    struct Row {
        TopologyProcessing topology;
        std::vector<std::uint16_t> face_sizes;
    };
    // The shape is a pentagon beside a quad. A pentagon cuts into 5 - 2 = 3 triangles and a quad
    // into 2, so full triangulation gives 5 faces, while the middle mode cuts the pentagon alone
    // and keeps the quad.
    const Row rows[] = {
        {TopologyProcessing::Original, {4, 5}},
        {TopologyProcessing::QuadsAndTriangles, {3, 3, 3, 4}},
        {TopologyProcessing::Triangulated, {3, 3, 3, 3, 3}},
    };
    for (const Row& row : rows) {
        Settings settings;
        settings.topology = row.topology;
        auto model = test::model(test::list(object("Shape")), {}, settings);
        editmesh::Mesh& mesh = model.objects[0].editmesh.source_mesh;
        // mesh refers into the model, so replacing it with an empty mesh drops the fixture's
        // geometry, and the vertices added below get the indices 0 to 6.
        mesh = editmesh::Mesh();
        for (base::Vec3 p :
             {base::Vec3{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5f, 1.5f, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}})
            mesh.add_vertex(p);
        test_support::must_add(mesh, {0, 1, 2, 3, 4});
        // Runs over the shared edge from 2 to 1, against the pentagon's 1 to 2, so both faces wind
        // the same way.
        test_support::must_add(mesh, {2, 1, 5, 6});
        TempFolder folder;
        base::Notifications notifications;
        FakePlatform platform;
        handle_export(model, notifications, platform, {folder.path(), std::nullopt, false});
        auto scene = obj::read_scene(folder / "Export.obj");
        ASSERT_TRUE(scene);
        std::vector<std::uint16_t> sizes = scene->meshes.at(0).face_sizes;
        std::ranges::sort(sizes);
        EXPECT_EQ(sizes, row.face_sizes) << static_cast<int>(row.topology);
    }
}

TEST(ExportRequest, ApplySymmetryExportsTheDerivedMesh) {
    for (bool apply : {false, true}) {
        Settings settings;
        settings.scene_format = document::SceneFormat::Stl;
        settings.apply_symmetry = apply;
        const auto model = test::model(test::list(object("A")), {}, settings);
        TempFolder folder;
        base::Notifications notifications;
        FakePlatform platform;
        handle_export(model, notifications, platform, {folder.path(), std::nullopt, false});
        auto scene = stl::read_scene(folder / "Export.stl");
        ASSERT_TRUE(scene);
        // STL holds triangles, so the source mesh counts as 2; the derived mesh has the mirrored
        // half as well and counts 4.
        EXPECT_EQ(scene->meshes.at(0).face_count(), apply ? 4u : 2u);
    }
}

TEST(ExportRequest, ASingleSharedFileIsOfferedAsItIsFromAPrivateFolder) {
    Settings settings;
    settings.scene_format = document::SceneFormat::Stl;
    const auto model = test::model(test::list(object("A")), {}, settings);
    base::Notifications notifications;
    FakePlatform platform;
    // An empty request names no folder and asks for no dialog, which makes the export a share.
    handle_export(model, notifications, platform, {});
    EXPECT_TRUE(texts(notifications).empty());
    ASSERT_EQ(platform.shared.size(), 1u);
    // A copy, since the next export appends to platform.shared and could invalidate a reference
    // into it.
    const fs::path shared = platform.shared[0];
    EXPECT_EQ(shared.filename(), "Export.stl");
    EXPECT_FALSE(read_file(shared).empty());
    struct stat info {};
    ASSERT_EQ(::stat(shared.parent_path().c_str(), &info), 0);
    // The mask drops the file type bits. 0700 grants access to the owner alone, which matters
    // because the system's temporary folder is commonly shared between users.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());

    // A second shared export goes to a new folder and leaves the first,
    // which a share may still be reading, alone.
    handle_export(model, notifications, platform, {});
    ASSERT_EQ(platform.shared.size(), 2u);
    EXPECT_NE(platform.shared[1].parent_path(), shared.parent_path());
    EXPECT_TRUE(fs::exists(shared));

    // Once the share lets go of a folder, the folder is gone, the other
    // stays until its share lets go too.
    platform.kept.erase(platform.kept.begin());
    EXPECT_FALSE(fs::exists(shared.parent_path()));
    EXPECT_TRUE(fs::exists(platform.shared[1]));
    platform.kept.clear();
    EXPECT_FALSE(fs::exists(platform.shared[1].parent_path()));
}

TEST(ExportRequest, SeveralSharedFilesAreOfferedAsOneZip) {
    Settings settings;
    settings.textures = TextureSetOuput::SingleExtermalTexture;
    const auto model = test::model(test::list(object("A", 0)), {texture_set("Body")}, settings);
    base::Notifications notifications;
    FakePlatform platform;
    handle_export(model, notifications, platform, {});
    EXPECT_TRUE(texts(notifications).empty());
    ASSERT_EQ(platform.shared.size(), 1u);
    const fs::path archive = platform.shared[0];
    EXPECT_EQ(archive.filename(), "export.zip");
    const std::vector<std::string> files = {"Body_color.png", "Body_normal.png", "Body_occlusion.png", "Export.mtl",
                                            "Export.obj"};
    // One file is shared as it is, but these five have to travel together, so they are packed. The
    // entries are compared unsorted, which pins their order in the archive.
    EXPECT_EQ(zip_entries(archive), files);
    platform.kept.clear();
    EXPECT_FALSE(fs::exists(archive.parent_path()));
}

TEST(ExportRequest, AnEmptyPlanWritesAndSharesNothing) {
    const auto model = test::model({}, {}, Settings{});
    base::Notifications notifications;
    FakePlatform platform;
    // Placed before the export so that a private folder created for an empty share would be
    // caught.
    const TemporaryFolderOverride temporary;
    handle_export(model, notifications, platform, {});
    EXPECT_TRUE(temporary.entries().empty());
    TempFolder folder;
    handle_export(model, notifications, platform, {folder.path(), std::nullopt, false});
    EXPECT_TRUE(texts(notifications).empty());
    EXPECT_TRUE(platform.shared.empty());
    EXPECT_TRUE(folder.entries().empty());
}

TEST(ExportRequest, AChosenFolderThatIsNotThereIsAnErrorNotARedirect) {
    TempFolder folder;
    test_support::write_file(folder / "file", {1, 2, 3});
    struct Row {
        fs::path folder;
        std::string expected;
    };
    // Either bad folder ends the export with its own message, and there is no fallback to a share.
    const Row rows[] = {
        {folder / "missing", "Could not export: the folder " + (folder / "missing").string() + " does not exist"},
        {folder / "file", "Could not export: " + (folder / "file").string() + " is not a folder"},
    };
    const auto model = test::model(test::list(object("A")), {}, Settings{});
    for (const Row& row : rows) {
        base::Notifications notifications;
        FakePlatform platform;
        handle_export(model, notifications, platform, {row.folder, std::nullopt, false});
        EXPECT_EQ(texts(notifications), std::vector<std::string>{row.expected});
        EXPECT_TRUE(platform.shared.empty());
    }
    // Neither the missing folder nor an export file has appeared, and the file given as a folder
    // keeps its bytes.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"file"});
    EXPECT_EQ(read_file(folder / "file"), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(ExportRequest, TheFolderDialogChoosesTheDestination) {
    const auto model = test::model(test::list(object("A")), {}, Settings{});
    TempFolder folder;
    base::Notifications notifications;
    FakePlatform platform;
    // folder_choice is still unset, so the dialog returns nothing. Cancelling is no error and
    // leaves no notification, which is why a single text is expected after both calls.
    handle_export(model, notifications, platform, {std::nullopt, std::nullopt, true});  // cancelled
    platform.folder_choice = folder.path();
    handle_export(model, notifications, platform, {std::nullopt, std::nullopt, true});
    EXPECT_EQ(platform.dialogs, 2);
    EXPECT_EQ(texts(notifications), std::vector<std::string>{"Exported Export.mtl, Export.obj to " + folder.path().string()});
    EXPECT_TRUE(platform.shared.empty());
    EXPECT_EQ(sorted(folder.entries()), (std::vector<std::string>{"Export.mtl", "Export.obj"}));
}

// An export into a chosen folder ends with a confirmation of what it wrote
// where, in the user's language when the catalog has the text; an export
// that wrote nothing, or one that is shared, confirms nothing.
TEST(ExportRequest, AFinishedExportSaysWhatItWroteWhere) {
    const auto model = test::model(test::list(object("A")), {}, Settings{});
    TempFolder folder;
    base::Notifications notifications;
    FakePlatform platform;
    handle_export(model, notifications, platform, {folder.path(), std::nullopt, false});
    const auto shown = notifications.snapshot();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, base::NotificationKind::Info);
    EXPECT_EQ(shown[0].text, "Exported Export.mtl, Export.obj to " + folder.path().string());

    base::Notifications translated;
    // Placeholders are filled in by name, so a translation may put the folder before the files,
    // the reverse of the English text.
    platform.translation = {"export.finished", "%{folder} に %{files}"};
    handle_export(model, translated, platform, {folder.path(), std::nullopt, false});
    EXPECT_EQ(texts(translated), std::vector<std::string>{folder.path().string() + " に Export.mtl, Export.obj"});

    Settings stl;
    stl.scene_format = document::SceneFormat::Stl;
    base::Notifications quiet;
    // The translation is still set, so a confirmation would appear here if one were raised: the
    // first call has nothing to write and the second is shared.
    handle_export(test::model({}, {}, Settings{}), quiet, platform, {folder.path(), std::nullopt, false});
    handle_export(test::model(test::list(object("A")), {}, stl), quiet, platform, {});
    EXPECT_TRUE(texts(quiet).empty());
    for (const auto& path : platform.shared) fs::remove_all(path.parent_path());
}

TEST(ExportRequest, AFailurePartWayNamesTheFilesAlreadyWritten) {
    Settings settings;
    const auto model = test::model(test::list(object("A", 0)), {texture_set("Body")}, settings);
    TempFolder folder;
    fs::create_directory(folder / "Body_normal.png");  // cannot be replaced by a file
    base::Notifications notifications;
    FakePlatform platform;
    handle_export(model, notifications, platform, {folder.path(), std::nullopt, false});
    const auto shown = texts(notifications);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].starts_with("Could not export: ")) << shown[0];
    // Images are written in the order color, normal, occlusion. The directory blocks the second,
    // so one file is done and the export stops before occlusion, Export.mtl and Export.obj.
    EXPECT_TRUE(shown[0].ends_with("\nFiles written before the failure: Body_color.png")) << shown[0];
    // Images go first, so no scene names a missing file; no partial or
    // temporary file is left.
    EXPECT_EQ(sorted(folder.entries()), (std::vector<std::string>{"Body_color.png", "Body_normal.png"}));
}

TEST(ExportRequest, AnExistingExportIsReplacedWhole) {
    const auto model = test::model(test::list(object("A")), {}, Settings{});
    TempFolder folder;
    // Much longer than the new file, so overwriting it in place without truncating would leave a
    // tail of x and a size of 100000, which the size check catches.
    test_support::write_file(folder / "Export.obj", std::vector<std::uint8_t>(100000, 'x'));
    base::Notifications notifications;
    FakePlatform platform;
    handle_export(model, notifications, platform, {folder.path(), std::nullopt, false});
    EXPECT_TRUE(failures(notifications).empty());
    const auto bytes = read_file(folder / "Export.obj");
    EXPECT_TRUE(std::string(bytes.begin(), bytes.end()).starts_with("# Scene: Export\n\nmtllib Export.mtl\n\n"));
    EXPECT_LT(bytes.size(), 100000u);
}

TEST(ExportRequest, ShareFailuresReachTheUser) {
    Settings settings;
    settings.scene_format = document::SceneFormat::Stl;
    const auto model = test::model(test::list(object("A")), {}, settings);
    base::Notifications notifications;
    FakePlatform platform;
    platform.share_error = "no file share service";
    handle_export(model, notifications, platform, {});
    // In the user's language when the catalog has the text.
    platform.translation = {"export.share_failed", "共有できません (%{details}) %{details}"};
    handle_export(model, notifications, platform, {});
    EXPECT_EQ(texts(notifications),
              (std::vector<std::string>{"Could not share the export: no file share service",
                                        "共有できません (no file share service) no file share service"}));
    // A share that failed needs its folder no more.
    ASSERT_EQ(platform.shared.size(), 2u);
    // share_file records the path before it fails but keeps no handle, so both paths are listed
    // while kept stays empty, and the folders must already be gone when handle_export returns.
    for (const auto& path : platform.shared) EXPECT_FALSE(fs::exists(path.parent_path())) << path;
}

TEST(ExportRequest, AnArchiveThatCannotBeWrittenIsAnErrorAndLeavesNothing) {
    TempFolder folder;
    test_support::write_file(folder / "a.obj", {'v'});
    // The second name does not exist on disk, so the archive cannot be completed. The error must
    // name that file, and neither export.zip nor a partial archive may stay behind.
    const auto written = internal::write_zip(folder / "export.zip", folder.path(), {"a.obj", "missing.png"});
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("missing.png"), std::string::npos) << written.error();
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"a.obj"});
}

TEST(ExportRequest, GlbWithBundledTexturesEmbedsThemAndWritesNoImageFiles) {
    Settings settings;
    settings.scene_format = document::SceneFormat::Gltf;
    settings.textures = TextureSetOuput::SingleBundledTexture;
    const auto model = test::model(test::list(object("A", 0)), {texture_set("Body")}, settings);
    TempFolder folder;
    base::Notifications notifications;
    FakePlatform platform;
    handle_export(model, notifications, platform, {folder.path(), std::nullopt, false});
    EXPECT_TRUE(failures(notifications).empty());
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"Export.glb"});
    const nlohmann::json doc = test::glb_json(read_file(folder / "Export.glb"));
    EXPECT_EQ(doc["images"].size(), 3u);
    // White base colour, not metallic, fully rough: the textures show as
    // they are, not darkened.
    const auto& pbr = doc["materials"][0]["pbrMetallicRoughness"];
    // glTF lets a writer leave out values equal to the default, so the lookups fall back to those
    // defaults. The default for metallicFactor is 1, so the exporter has to write 0 explicitly; a
    // missing entry would fail here.
    EXPECT_EQ(pbr.value("baseColorFactor", nlohmann::json::array({1, 1, 1, 1})), nlohmann::json::array({1, 1, 1, 1}));
    EXPECT_EQ(pbr.value("metallicFactor", 1.0), 0.0);
    EXPECT_EQ(pbr.value("roughnessFactor", 1.0), 1.0);
}

TEST(ExportRequest, TheSameDocumentExportsToTheSameBytes) {
    for (document::SceneFormat format :
         {document::SceneFormat::WavefrontObj, document::SceneFormat::Gltf, document::SceneFormat::Stl}) {
        Settings settings;
        settings.scene_format = format;
        settings.grouping = document::ObjectGrouping::Disabled;
        // Sets are used out of order, 1 before 0, and C has none, which gives an unstable order of
        // materials or images a chance to show.
        const auto model = test::model(test::list(object("A", 1), object("B", 0), object("C")),
                                       {texture_set("S0"), texture_set("S1")}, settings);
        // Two folders with different paths also show that the destination does not leak into the
        // files.
        TempFolder first, second;
        base::Notifications notifications;
        FakePlatform platform;
        handle_export(model, notifications, platform, {first.path(), std::nullopt, false});
        handle_export(model, notifications, platform, {second.path(), std::nullopt, false});
        EXPECT_TRUE(failures(notifications).empty());
        // Equal name lists are required first, as the loop opens each name from first in second
        // too.
        ASSERT_EQ(sorted(first.entries()), sorted(second.entries()));
        for (const auto& name : first.entries()) EXPECT_EQ(read_file(first / name), read_file(second / name)) << name;
    }
}

TEST(ExportRequest, AnObjectWithoutVerticesKeepsItsFileButAddsNoMesh) {
    Settings settings;
    settings.file_output = document::FileOutput::FilePerObject;
    settings.grouping = document::ObjectGrouping::Disabled;
    auto model = test::model(test::list(object("Empty"), object("A")), {}, settings);
    // Emptied after the model is built; the object stays selected and still gets an output.
    model.objects[0].editmesh.source_mesh = editmesh::Mesh();
    TempFolder folder;
    base::Notifications notifications;
    FakePlatform platform;
    handle_export(model, notifications, platform, {folder.path(), std::nullopt, false});
    EXPECT_TRUE(failures(notifications).empty());
    EXPECT_EQ(sorted(folder.entries()), (std::vector<std::string>{"A.obj", "Empty.obj"}));
    const auto bytes = read_file(folder / "Empty.obj");
    // Just the scene header: no object, no faces, and no mtllib line, because file-per-object
    // output without texture sets has no material file.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "# Scene: Empty\n\n");
}

}  // namespace
}  // namespace tv::formatio
