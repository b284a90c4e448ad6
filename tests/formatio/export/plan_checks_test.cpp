/*
 * Runs the three export validators over tables of broken input: the descriptor of one output, a
 * whole plan, and a descriptor together with its scene. Each row starts from a fresh valid value,
 * applies one edit and compares the error text, where an empty string means accepted. Several rows
 * break more than one rule, so the expected text also fixes which check reports first. Reordering
 * the checks in a validator can therefore fail rows here even if every rule is still enforced.
 */
#include "formatio/export/plan_checks.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "document_fixtures.h"
#include "fixtures.h"

namespace tv::formatio {
namespace {

using document::SceneFormat;

// Reduces a result to its text so that passing and failing rows share one comparison. The kind is
// checked on the way, so a failing row must also be an InvalidExport error.
std::string failure(const std::expected<void, SceneIoError>& result) {
    if (result) return "";
    EXPECT_EQ(result.error().kind, SceneIoError::Kind::InvalidExport);
    return result.error().text;
}

// The valid starting point: an OBJ with a material file, accepted for one material and no images.
OutputDescriptor obj_descriptor() {
    OutputDescriptor d;
    d.scene_file_name = "A.obj";
    d.material_file_name = "A.mtl";
    d.scene_format = SceneFormat::WavefrontObj;
    return d;
}

TEST(ExportChecks, OutputDescriptorFailuresComeInCheckOrder) {
    using Edit = std::function<void(OutputDescriptor&)>;
    // The two counts stand in for the scene: the validator gets numbers of materials and images,
    // not the objects.
    struct Row {
        const char* name;
        Edit edit;
        std::uint64_t materials;
        std::uint64_t images;
        const char* expected;
    };
    // Links to material 0, so it is in range only where the row's material count is at least 1.
    const ExternalTextureBinding color{"A_color.png", 0, ExportTextureKind::ColorMap};
    const Row rows[] = {
        {"plain OBJ", [](auto&) {}, 1, 0, ""},
        {"GLB with TIFF textures",
         [](auto& d) {
             d.scene_format = SceneFormat::Gltf;
             d.material_file_name.reset();
             // The row also has one image and no embedded names, a mismatch in itself, so the
             // format check must come before the name count.
             d.texture_format = TextureFormat::Tiff;
         },
         1, 1, "GLB textures require PNG or JPG"},
        {"GLB with EXR links",
         [&](auto& d) {
             d.scene_format = SceneFormat::Gltf;
             d.material_file_name.reset();
             d.texture_format = TextureFormat::Exr;
             // The row has no embedded image, which shows that the format rule covers linked
             // textures too.
             d.external_bindings = {color};
         },
         1, 0, "GLB textures require PNG or JPG"},
        {"STL with image names",
         [](auto& d) {
             d.scene_format = SceneFormat::Stl;
             // One name against zero images. The material file kept from the base does not fit
             // zero materials either, but the names are checked first.
             d.embedded_image_names = {"x.png"};
         },
         0, 0, "texture filenames do not match the scene images"},
        {"OBJ with one name short", [](auto&) {}, 1, 1, "texture filenames do not match the scene images"},
        {"material file without materials", [](auto&) {}, 0, 0, "material file does not match the scene"},
        {"material file on STL", [](auto& d) { d.scene_format = SceneFormat::Stl; }, 1, 0,
         "material file does not match the scene"},
        {"binding past the materials",
         [&](auto& d) {
             // Without this the leftover material file would be reported first, as in the row
             // "material file without materials".
             d.material_file_name.reset();
             // With zero materials, index 0 is already out of range. An OBJ without a material
             // file cannot link textures either, so the range check comes before that one.
             d.external_bindings = {color};
         },
         0, 0, "invalid or duplicate external material binding"},
        {"duplicate binding",
         [&](auto& d) {
             // The same material and the same texture kind twice.
             d.external_bindings = {color, color};
         },
         1, 0, "invalid or duplicate external material binding"},
        {"binding on STL",
         [&](auto& d) {
             d.scene_format = SceneFormat::Stl;
             d.material_file_name.reset();
             // The pair is also a duplicate, yet the refusal to link is reported: the first
             // binding fails before the second is compared with it.
             d.external_bindings = {color, color};
         },
         1, 0, "this output cannot link external textures"},
        {"binding on OBJ without material file",
         [&](auto& d) {
             // Leaving out the material file is not an error in itself, even with one material. It
             // becomes one through the link, which would have no file to be written in.
             d.material_file_name.reset();
             d.external_bindings = {color};
         },
         1, 0, "this output cannot link external textures"},
        {"names equal ignoring case",
         [](auto& d) {
             // The fold must reach beyond ASCII, since Ä and ä differ only in case. The error
             // quotes the later name as it was spelled.
             d.embedded_image_names = {"Ä.png", "ä.PNG"};
         },
         1, 2, "conflicting output filename: ä.PNG"},
        {"material file named like the scene", [](auto& d) { d.material_file_name = "a.OBJ"; }, 1, 0,
         "conflicting output filename: a.OBJ"},
        {"scene file in a folder", [](auto& d) { d.scene_file_name = "../A.obj"; }, 1, 0,
         "output names must be plain filenames"},
        {"binding to a path",
         [](auto& d) {
             // No slash here: the colon alone makes it more than a plain filename. The rows around
             // it cover a parent folder, the control character U+0085 (bytes C2 85 in UTF-8) and
             // the bare name "..".
             d.external_bindings = {{"C:x.png", 0, ExportTextureKind::ColorMap}};
         },
         1, 0, "output names must be plain filenames"},
        {"image name with a C1 control", [](auto& d) { d.embedded_image_names = {"a\xC2\x85.png"}; }, 1, 1,
         "output names must be plain filenames"},
        {"dot dot", [](auto& d) { d.material_file_name = ".."; }, 1, 0, "output names must be plain filenames"},
    };
    for (const Row& row : rows) {
        // A new descriptor for each row, so no edit reaches the next one.
        OutputDescriptor d = obj_descriptor();
        row.edit(d);
        EXPECT_EQ(failure(validate_output_descriptor(d, row.materials, row.images)), row.expected) << row.name;
    }
}

// A plan by hand: outputs A.obj and B.obj, each with a material file, and
// one image both link.
struct HandPlan {
    // The image in the plan points at this member, so a copied HandPlan would still refer to the
    // pixels of the one it was copied from. The tests build it in place and edit it by reference.
    document::Texture pixels = test::texture(2, 2, 4);
    ExportPlan plan;

    HandPlan() {
        for (const char* stem : {"A", "B"}) {
            OutputPlan out;
            out.stem = stem;
            out.material_count = 1;
            out.descriptor = obj_descriptor();
            // Replaces the shared A names, which would otherwise conflict between the two outputs.
            out.descriptor.scene_file_name = std::string(stem) + ".obj";
            out.descriptor.material_file_name = std::string(stem) + ".mtl";
            // Both outputs link the same file, which is allowed: the name counts once, through the
            // single ImagePlan below.
            out.descriptor.external_bindings = {{"Body_color.png", 0, ExportTextureKind::ColorMap}};
            plan.outputs.push_back(std::move(out));
        }
        ImagePlan image;
        image.texture = &pixels;
        image.name = "Body_color";
        image.file_name = "Body_color.png";
        plan.images.push_back(image);
    }
};

TEST(ExportChecks, PlanFailures) {
    using Edit = std::function<void(HandPlan&)>;
    struct Row {
        const char* name;
        Edit edit;
        const char* expected;
    };
    // Filename conflicts ignore case across all outputs, as "a.OBJ" against "A.obj" shows, but a
    // link must match its image exactly, so "body_color.png" does not find "Body_color.png". The
    // count 1 << 32 is one more than the largest u32. Pixel data must fit the layout exactly: one
    // byte short is refused, and so are colour bytes under Gray8.
    const Row rows[] = {
        {"good plan", [](HandPlan&) {}, ""},
        {"empty plan",
         [](HandPlan& h) {
             // Without outputs and images there is nothing to violate, so the plan passes.
             h.plan.outputs.clear();
             h.plan.images.clear();
         },
         ""},
        {"GLB with EXR images",
         [](HandPlan& h) {
             // With the outputs gone, the plan's own formats and its image are enough to trigger
             // the rule.
             h.plan.outputs.clear();
             h.plan.scene_format = SceneFormat::Gltf;
             h.plan.texture_format = TextureFormat::Exr;
         },
         "GLB textures require PNG or JPG"},
        {"scene names across outputs", [](HandPlan& h) { h.plan.outputs[1].descriptor.scene_file_name = "a.OBJ"; },
         "conflicting output filename: a.OBJ"},
        {"image named like a scene file", [](HandPlan& h) { h.plan.images[0].file_name = "B.mtl"; },
         "conflicting output filename: B.mtl"},
        {"link to an unplanned image",
         [](HandPlan& h) { h.plan.outputs[1].descriptor.external_bindings[0].file_name = "body_color.png"; },
         "material references an unplanned image: body_color.png"},
        {"too many materials", [](HandPlan& h) { h.plan.outputs[0].material_count = std::uint64_t(1) << 32; },
         "the export exceeds the u32 material index range"},
        {"short pixel data", [](HandPlan& h) { h.pixels.data.pop_back(); }, "invalid image dimensions: Body_color"},
        {"grey texture holding colour bytes", [](HandPlan& h) { h.plan.images[0].layout = TexturePixelLayout::Gray8; },
         "invalid image dimensions: Body_color"},
        {"embedded texture without pixels",
         [](HandPlan& h) {
             // Static because the plan keeps only the pointer and is validated after this lambda
             // has returned.
             static const document::Texture empty;
             PlannedTexture t;
             t.texture = &empty;
             t.name = "Body_normal";
             t.external = false;
             h.plan.outputs[0].textures.push_back(t);
             // Named in the descriptor as well, so that the empty pixels are what is wrong with
             // the output.
             h.plan.outputs[0].descriptor.embedded_image_names = {"Body_normal.png"};
         },
         "invalid image dimensions: Body_normal"},
    };
    for (const Row& row : rows) {
        HandPlan hand;
        row.edit(hand);
        EXPECT_EQ(failure(validate_export_plan(hand.plan)), row.expected) << row.name;
    }
}

TEST(ExportChecks, OutputSceneFailures) {
    using Edit = std::function<void(OutputDescriptor&, Scene&)>;
    struct Row {
        const char* name;
        Edit edit;
        const char* expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Row rows[] = {
        {"good scene", [](auto&, auto&) {}, ""},
        {"negative zero emission",
         [](auto&, Scene& s) {
             // -0.0f is not less than zero, so it counts as nonnegative.
             s.materials[0].emissive = {-0.0f, 0, 0};
         },
         ""},
        {"negative emission",
         [](auto&, Scene& s) {
             s.materials[0].emissive = {0, -0.5f, 0};
         },
         "emission must be finite and nonnegative"},
        {"infinite emission",
         [=](auto&, Scene& s) {
             s.materials[0].emissive = {0, 0, inf};
         },
         "emission must be finite and nonnegative"},
        {"NaN emission",
         [](auto&, Scene& s) {
             // NaN is false in every ordered comparison, so a test for "below zero" alone would
             // let it through.
             s.materials[0].emissive = {std::nanf(""), 0, 0};
         },
         "emission must be finite and nonnegative"},
        {"texture past the images", [](auto&, Scene& s) { s.materials[0].roughness_texture = 1; },
         "material references a missing scene image"},
        {"embedded and linked colour",
         [](OutputDescriptor& d, Scene&) {
             // The base material already uses embedded image 0 for colour, and a slot may have one
             // source only.
             d.external_bindings = {{"Body_color.png", 0, ExportTextureKind::ColorMap}};
         },
         "a material slot has both embedded and external textures"},
        {"face on a missing material",
         [](auto&, Scene& s) { s.meshes[0].material_indices = std::vector<std::uint32_t>{1}; },
         "mesh references a missing material"},
        {"image short of pixels", [](auto&, Scene& s) { s.images[0].pixels.pop_back(); },
         "scene image dimensions do not match its pixel data"},
        {"wrong format", [](OutputDescriptor& d, Scene&) { d.scene_format = SceneFormat::Gltf; },
         "output descriptor uses the wrong scene format"},
    };
    for (const Row& row : rows) {
        OutputDescriptor d = obj_descriptor();
        // One name for the one scene image below, keeping the unedited descriptor in step with its
        // scene.
        d.embedded_image_names = {"Body_color.png"};
        Scene scene;
        scene.meshes = {test::unit_quad()};
        scene.materials = {export_base_material()};
        // Index 0 is the only valid one: there is a single image, so the row that sets a slot to 1
        // points past the end.
        scene.materials[0].base_color_texture = 0;
        // Four pixels for 2 x 2, so removing one is enough to break the size rule.
        scene.images = {SceneImage{"Body_color", std::vector<std::array<float, 4>>(4), 2, 2, {}, {}}};
        row.edit(d, scene);
        EXPECT_EQ(failure(validate_export_output(d, scene, SceneFormat::WavefrontObj)), row.expected) << row.name;
    }
}

}  // namespace
}  // namespace tv::formatio
