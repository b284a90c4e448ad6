/*
 * Builds small in-memory models and checks which files an export of them would produce, without
 * writing anything to disk. A test passes its settings, objects and texture sets to test::model,
 * adjusts the model where needed, and then calls plan(), so such changes have to come before that
 * call. The resulting plan has two sides: outputs, with their stems, materials and texture
 * bindings, and images, the texture files that those outputs may share. stems() and image_files()
 * flatten these to name lists, so comparing them also pins the order.
 */
#include "formatio/export/export_plan.h"

#include <gtest/gtest.h>

#include "document_fixtures.h"

namespace tv::formatio {
namespace {

using document::ExportSource;
using document::FileOutput;
using document::ObjectGrouping;
using document::TextureSetOuput;
using test::object;
using test::Settings;
using test::texture_set;

// The number beside a name is the object's texture set index; nullopt makes an object that uses no
// set.
std::vector<document::Object> objects(std::vector<std::pair<std::string, std::optional<std::uint64_t>>> list) {
    std::vector<document::Object> out;
    for (auto& [name, set] : list) out.push_back(object(name, set));
    return out;
}

ExportPlan plan(const document::Model& model) { return plan_export_files(model, model.export_configuration); }

std::vector<std::string> stems(const ExportPlan& plan) {
    std::vector<std::string> out;
    for (const auto& output : plan.outputs) out.push_back(output.stem);
    return out;
}

std::vector<std::string> image_files(const ExportPlan& plan) {
    std::vector<std::string> out;
    for (const auto& image : plan.images) out.push_back(image.file_name);
    return out;
}

// The rows reach an empty selection in different ways: no objects, no active object, an active
// index of 5 with two objects, or visibility off throughout. The plan must then hold no files at
// all.
TEST(ExportPlan, SelectionsThatPickNothingGiveAnEmptyPlan) {
    struct Row {
        const char* name;
        ExportSource source;
        std::optional<std::uint64_t> active;
        bool hidden;
        std::size_t object_count;
    };
    const Row rows[] = {
        {"empty document", ExportSource::Scene, std::nullopt, false, 0},
        {"no active object", ExportSource::ActiveObject, std::nullopt, false, 2},
        {"active index past the end", ExportSource::ActiveObject, 5, false, 2},
        {"everything hidden", ExportSource::VisibleObjects, 0, true, 2},
        {"texture set of no active object", ExportSource::ActiveTextureSet, std::nullopt, false, 2},
    };
    for (const Row& row : rows) {
        std::vector<document::Object> list;
        for (std::size_t i = 0; i < row.object_count; ++i) {
            list.push_back(object("O" + std::to_string(i), 0));
            list.back().effective_visibility = !row.hidden;
        }
        Settings settings;
        settings.source = row.source;
        auto model = test::model(std::move(list), {texture_set("Body")}, settings);
        model.active_object = row.active;
        const ExportPlan p = plan(model);
        EXPECT_TRUE(p.outputs.empty()) << row.name;
        EXPECT_TRUE(p.images.empty()) << row.name;
    }
}

// One file per object with grouping off makes each stem stand for one selected object, so the stem
// list reads as the selection itself.
TEST(ExportPlan, SourcesSelectTheirObjectsInDocumentOrder) {
    Settings settings;
    settings.file_output = FileOutput::FilePerObject;
    settings.grouping = ObjectGrouping::Disabled;
    struct Row {
        ExportSource source;
        std::vector<std::string> stems;
    };
    const Row rows[] = {
        {ExportSource::Scene, {"A", "B", "C", "D"}},
        {ExportSource::ActiveObject, {"C"}},
        {ExportSource::VisibleObjects, {"A", "C", "D"}},
        {ExportSource::ActiveTextureSet, {"A", "C"}},
    };
    for (const Row& row : rows) {
        settings.source = row.source;
        // A and C share set 1, B uses set 0 and D has none. With B hidden and C active, the
        // visible objects are A, C and D, and the active texture set is 1, which picks A and C.
        auto model = test::model(objects({{"A", 1}, {"B", 0}, {"C", 1}, {"D", std::nullopt}}),
                                 {texture_set("S0"), texture_set("S1")}, settings);
        model.objects[1].effective_visibility = false;
        model.active_object = 2;
        EXPECT_EQ(stems(plan(model)), row.stems) << static_cast<int>(row.source);
    }
    // An active object without a texture set is exported alone.
    settings.source = ExportSource::ActiveTextureSet;
    auto model = test::model(objects({{"A", std::nullopt}, {"B", std::nullopt}}), {}, settings);
    model.active_object = 1;
    // A lacks a texture set just as B does, but two missing sets do not count as a shared one, so
    // A stays out.
    EXPECT_EQ(stems(plan(model)), std::vector<std::string>{"B"});
    // Planning by index ignores the configured source and the active object: index 0 gives A
    // although B is active.
    EXPECT_EQ(stems(plan_export_object(model, model.export_configuration, 0)), std::vector<std::string>{"A"});
}

TEST(ExportPlan, SingleFileObjWithoutTextureSetsStillHasItsMaterialFile) {
    for (auto [format, scene_file] : {std::pair{document::SceneFormat::WavefrontObj, "Export.obj"},
                                      {document::SceneFormat::Gltf, "Export.glb"},
                                      {document::SceneFormat::Stl, "Export.stl"}}) {
        Settings settings;
        settings.scene_format = format;
        const auto model = test::model(objects({{"A", std::nullopt}, {"B", std::nullopt}}), {}, settings);
        const ExportPlan p = plan(model);
        ASSERT_EQ(p.outputs.size(), 1u);
        const OutputPlan& out = p.outputs[0];
        EXPECT_EQ(out.stem, "Export");
        EXPECT_EQ(out.descriptor.scene_file_name, scene_file);
        // A single file counts one material although its objects refer to none, unlike
        // file-per-object output without texture sets, where the count is 0.
        EXPECT_EQ(out.material_count, 1u);
        EXPECT_EQ(out.objects.size(), 2u);
        EXPECT_FALSE(out.objects[0].material);
        EXPECT_EQ(out.descriptor.material_file_name, format == document::SceneFormat::WavefrontObj
                                                         ? std::optional<std::string>("Export.mtl")
                                                         : std::nullopt);
    }
}

// Cube keeps its name; cube would overwrite it on a file system that ignores case, so it gets a
// suffix. Aux is a reserved device name on Windows and is prefixed. The slashes in ../etc/x become
// underscores, so the name cannot lead out of the export folder.
TEST(ExportPlan, FilePerObjectStemsAreSafeAndUniqueIgnoringCase) {
    Settings settings;
    settings.file_output = FileOutput::FilePerObject;
    settings.grouping = ObjectGrouping::Disabled;
    const auto model = test::model(
        objects({{"Cube", std::nullopt}, {"cube", std::nullopt}, {"Aux", std::nullopt}, {"../etc/x", std::nullopt}}),
        {}, settings);
    const ExportPlan p = plan(model);
    EXPECT_EQ(stems(p), (std::vector<std::string>{"Cube", "cube_2", "_Aux", ".._etc_x"}));
    // No texture set: no material and no material file.
    EXPECT_EQ(p.outputs[0].material_count, 0u);
    EXPECT_FALSE(p.outputs[0].descriptor.material_file_name);
}

// A and B merge into one output named after the first object. B's own set S1 is dropped: both
// entries use material 0 and no S1 image is planned.
TEST(ExportPlan, CombinedObjectsTakeTheFirstObjectsTextureSet) {
    Settings settings;
    settings.file_output = FileOutput::FilePerObject;
    settings.grouping = ObjectGrouping::Combined;
    const auto model = test::model(objects({{"A", 0}, {"B", 1}}), {texture_set("S0"), texture_set("S1")}, settings);
    const ExportPlan p = plan(model);
    ASSERT_EQ(stems(p), std::vector<std::string>{"A_combined"});
    const OutputPlan& out = p.outputs[0];
    EXPECT_EQ(out.material_count, 1u);
    for (const auto& entry : out.objects) EXPECT_EQ(entry.material, 0u);
    EXPECT_EQ(image_files(p), (std::vector<std::string>{"S0_color.png", "S0_normal.png", "S0_occlusion.png"}));
}

TEST(ExportPlan, ASharedTextureSetIsWrittenOnceAndLinkedFromEachOutput) {
    Settings settings;
    settings.file_output = FileOutput::FilePerObject;
    settings.grouping = ObjectGrouping::Disabled;
    const auto model = test::model(objects({{"A", 0}, {"B", 0}}), {texture_set("Body")}, settings);
    const ExportPlan p = plan(model);
    ASSERT_EQ(p.outputs.size(), 2u);
    // Two outputs use the set, but its three images are planned once; planning them per output
    // would give six entries with clashing names.
    EXPECT_EQ(image_files(p), (std::vector<std::string>{"Body_color.png", "Body_normal.png", "Body_occlusion.png"}));
    const std::vector<ExternalTextureBinding> bindings = {{"Body_color.png", 0, ExportTextureKind::ColorMap},
                                                          {"Body_normal.png", 0, ExportTextureKind::NormalMap},
                                                          {"Body_occlusion.png", 0, ExportTextureKind::OcclusionMap}};
    for (const OutputPlan& out : p.outputs) {
        EXPECT_EQ(out.material_count, 1u);
        EXPECT_EQ(out.objects[0].material, 0u);
        EXPECT_EQ(out.descriptor.external_bindings, bindings);
        EXPECT_EQ(out.descriptor.material_file_name, out.stem + ".mtl");
        EXPECT_TRUE(out.descriptor.embedded_image_names.empty());
    }
}

// In a single file the material index equals the texture set index, so unused indices keep their
// slots: with 0, 2 and 7 in use, the count is 7 + 1 = 8.
TEST(ExportPlan, SingleFileMaterialsFollowTextureSetIndices) {
    Settings settings;
    settings.grouping = ObjectGrouping::Disabled;
    const auto model = test::model(objects({{"A", 0}, {"B", 2}, {"C", 0}, {"D", 7}}),
                                   {texture_set("S0"), texture_set("S1"), texture_set("S2")}, settings);
    const ExportPlan p = plan(model);
    ASSERT_EQ(p.outputs.size(), 1u);
    const OutputPlan& out = p.outputs[0];
    // Index 7 names no texture set: a material without textures.
    EXPECT_EQ(out.material_count, 8u);
    ASSERT_EQ(out.objects.size(), 4u);
    EXPECT_EQ(out.objects[1].material, 2u);
    EXPECT_EQ(out.objects[3].material, 7u);
    EXPECT_EQ(p.images.size(), 6u);  // S0 and S2 once each
    EXPECT_EQ(out.descriptor.external_bindings.size(), 6u);
    // Entries 0 to 2 bind the textures of S0, so entry 3 is the first for S2 and carries material
    // 2.
    EXPECT_EQ(out.descriptor.external_bindings[3].material, 2u);
}

TEST(ExportPlan, UdimTilesAreNumberedAndLeftUnlinked) {
    Settings settings;
    settings.textures = TextureSetOuput::Udims;
    const auto model = test::model(objects({{"Body", 0}}), {texture_set("Body", {{0, 0}, {1, 0}, {2, 3}})}, settings);
    const ExportPlan p = plan(model);
    // A tile's number is 1001 + u + 10 * v, so (1, 0) gives 1002 and (2, 3) gives 1001 + 2 + 30 =
    // 1033. Images are listed tile by tile, with color, normal and occlusion within each.
    EXPECT_EQ(image_files(p),
              (std::vector<std::string>{"Body_color.1001.png", "Body_normal.1001.png", "Body_occlusion.1001.png",
                                        "Body_color.1002.png", "Body_normal.1002.png", "Body_occlusion.1002.png",
                                        "Body_color.1033.png", "Body_normal.1033.png", "Body_occlusion.1033.png"}));
    ASSERT_EQ(p.outputs.size(), 1u);
    // Tiled images are planned as files, but the output neither lists them as its textures nor
    // binds them to a material.
    EXPECT_TRUE(p.outputs[0].textures.empty());
    EXPECT_TRUE(p.outputs[0].descriptor.external_bindings.empty());
    EXPECT_EQ(stems(p), std::vector<std::string>{"Export"});
}

TEST(ExportPlan, SingleTextureUsesTheOriginTileOrElseTheFirst) {
    Settings settings;
    settings.image_format = document::ImageFormat::Exr;
    // The pairs are baked tiles in stored order. S0 has its origin tile at index 1, S1 has none at
    // the origin and falls back to its first, (3, 1), and S2 has no tiles, so it adds no image.
    auto model =
        test::model(objects({{"A", 0}, {"B", 1}, {"C", 2}}),
                    {texture_set("S0", {{1, 0}, {0, 0}}), texture_set("S1", {{3, 1}, {2, 0}}), texture_set("S2", {})},
                    settings);
    // Removes a map from the tile that will be chosen. The gap is not filled from S0's other tile,
    // so the total is 2 for S0 plus 3 for S1, which is 5.
    model.texture_sets[0].baked_udims[1].occlusion.reset();
    const ExportPlan p = plan(model);
    ASSERT_EQ(p.images.size(), 5u);
    // The plan points at the texture inside the model instead of holding a copy, so the model must
    // outlive the plan.
    EXPECT_EQ(p.images[0].texture, &*model.texture_sets[0].baked_udims[1].color);
    EXPECT_EQ(p.images[1].file_name, "S0_normal.exr");
    EXPECT_EQ(p.images[2].texture, &*model.texture_sets[1].baked_udims[0].color);
    EXPECT_EQ(p.images[4].layout, TexturePixelLayout::Gray8);
}

TEST(ExportPlan, HowTexturesTravelDependsOnTheSceneFormat) {
    struct Row {
        document::SceneFormat format;
        TextureSetOuput textures;
        std::size_t images;
        std::size_t bindings;
        std::size_t embedded_textures;
    };
    // glTF can carry bundled textures inside the file. OBJ cannot, so the bundled setting gives it
    // separate files instead. STL has no materials to bind, yet its images are still exported.
    const Row rows[] = {
        {document::SceneFormat::Gltf, TextureSetOuput::SingleBundledTexture, 0, 0, 3},
        {document::SceneFormat::Gltf, TextureSetOuput::SingleExtermalTexture, 3, 3, 0},
        {document::SceneFormat::WavefrontObj, TextureSetOuput::SingleBundledTexture, 3, 3, 0},
        {document::SceneFormat::Stl, TextureSetOuput::SingleExtermalTexture, 3, 0, 0},
        {document::SceneFormat::Gltf, TextureSetOuput::Skip, 0, 0, 0},
    };
    for (const Row& row : rows) {
        Settings settings;
        settings.scene_format = row.format;
        settings.textures = row.textures;
        const auto model = test::model(objects({{"A", 0}}), {texture_set("Body")}, settings);
        const ExportPlan p = plan(model);
        const OutputPlan& out = p.outputs.at(0);
        const auto embedded = std::ranges::count_if(out.textures, [](const auto& t) { return !t.external; });
        EXPECT_EQ(p.images.size(), row.images) << int(row.format) << int(row.textures);
        EXPECT_EQ(out.descriptor.external_bindings.size(), row.bindings) << int(row.format) << int(row.textures);
        EXPECT_EQ(std::size_t(embedded), row.embedded_textures) << int(row.format) << int(row.textures);
    }
}

// Object stems and texture set names are made unique separately, so both may use Body. Among the
// sets, body clashes with Body when case is ignored and becomes body_2, with the suffix placed
// before the map name.
TEST(ExportPlan, TextureSetAndObjectNamesDoNotBlockEachOther) {
    Settings settings;
    settings.file_output = FileOutput::FilePerObject;
    const auto model =
        test::model(objects({{"Body", 0}, {"Head", 1}}), {texture_set("Body"), texture_set("body")}, settings);
    const ExportPlan p = plan(model);
    EXPECT_EQ(stems(p), (std::vector<std::string>{"Body", "Head"}));
    EXPECT_EQ(p.images[0].file_name, "Body_color.png");
    EXPECT_EQ(p.images[3].file_name, "body_2_color.png");
}

}  // namespace
}  // namespace tv::formatio
