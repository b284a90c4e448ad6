/*
 * Rejects inconsistent exports with InvalidExport errors. validate_output_descriptor is the common
 * core: validate_export_plan runs it on each output and then adds checks across outputs and
 * planned images, while validate_export_output runs it with the counts of a built scene and then
 * checks that scene's references. The order of the checks matters in two ways: it decides which
 * error is reported, and some later steps index arrays with values that an earlier one has
 * bounded.
 */
#include "formatio/export/plan_checks.h"

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include <fmt/format.h>

#include "formatio/export/internal/file_names.h"

namespace tv::formatio {
namespace {

using document::SceneFormat;

std::unexpected<SceneIoError> invalid(std::string text) {
    return std::unexpected(scene_error(SceneIoError::Kind::InvalidExport, std::move(text)));
}

bool is_gltf_image_format(TextureFormat format) { return format == TextureFormat::Png || format == TextureFormat::Jpg; }

// Names of the files an output writes itself, in check order.
std::vector<const std::string*> written_names(const OutputDescriptor& descriptor) {
    // The pointers refer into the descriptor, so it must stay alive and unchanged while the list
    // is used.
    std::vector<const std::string*> names{&descriptor.scene_file_name};
    if (descriptor.material_file_name) names.push_back(&*descriptor.material_file_name);
    for (const std::string& name : descriptor.embedded_image_names) names.push_back(&name);
    return names;
}

// Adds `name` to `taken` (compared lower-cased); a repeat is a conflict.
std::expected<void, SceneIoError> claim(std::set<std::string>& taken, const std::string& name) {
    // The set holds the lower-cased form, while the message shows the second name as it was
    // spelled.
    if (!taken.insert(lower_file_name(name)).second)
        return invalid(fmt::format("conflicting output filename: {}", name));
    return {};
}

std::expected<void, SceneIoError> check_images(const OutputDescriptor& descriptor, std::uint64_t image_count) {
    if (descriptor.scene_format == SceneFormat::WavefrontObj) {
        // write_mtl looks the names up by image index, so the list needs one name per image: three
        // images need exactly three names.
        if (descriptor.embedded_image_names.size() != image_count)
            return invalid("texture filenames do not match the scene images");
        return {};
    }
    // External bindings count too, so a glTF output that embeds nothing but links a texture is
    // still held to these formats.
    if (descriptor.scene_format == SceneFormat::Gltf && (image_count > 0 || !descriptor.external_bindings.empty()) &&
        !is_gltf_image_format(descriptor.texture_format))
        return invalid("GLB textures require PNG or JPG");
    // Outputs other than OBJ must not list image names at all.
    if (!descriptor.embedded_image_names.empty()) return invalid("texture filenames do not match the scene images");
    return {};
}

std::expected<void, SceneIoError> check_bindings(const OutputDescriptor& descriptor, std::uint64_t material_count) {
    std::set<std::pair<std::uint64_t, ExportTextureKind>> slots;
    for (const ExternalTextureBinding& binding : descriptor.external_bindings) {
        // The range test comes first, so an invalid material is never inserted. One material may
        // bind a colour map and a normal map, but a second colour map for it fails, even with the
        // same file.
        if (binding.material >= material_count || !slots.insert({binding.material, binding.kind}).second)
            return invalid("invalid or duplicate external material binding");
        // An OBJ output names its textures in the material file, so without one there is no place
        // for a link.
        const bool can_link = descriptor.scene_format == SceneFormat::Gltf ||
                              (descriptor.scene_format == SceneFormat::WavefrontObj && descriptor.material_file_name);
        if (!can_link) return invalid("this output cannot link external textures");
    }
    return {};
}

std::expected<void, SceneIoError> check_pixels(const PlannedTexture& texture) {
    const document::Texture& pixels = *texture.texture;
    const std::uint64_t texel_bytes =
        texture.layout == TexturePixelLayout::Rgba8 ? document::kColorTexelBytes : document::kOcclusionTexelBytes;
    // Zero sizes need their own test, since an empty texture without data would pass the size
    // comparison as 0 == 0. The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32.
    if (pixels.width == 0 || pixels.height == 0 ||
        pixels.data.size() != texel_bytes * std::uint64_t(pixels.width) * pixels.height)
        return invalid(fmt::format("invalid image dimensions: {}", texture.name));
    return {};
}

// Gives the embedded image index of the slot that a binding of this kind would fill, or nothing if
// the slot is free.
std::optional<std::uint32_t> slot_of(const SceneMaterial& material, ExportTextureKind kind) {
    switch (kind) {
        case ExportTextureKind::ColorMap: return material.base_color_texture;
        case ExportTextureKind::NormalMap: return material.normal_texture;
        case ExportTextureKind::OcclusionMap: return material.occlusion_texture;
    }
    return std::nullopt;
}

std::expected<void, SceneIoError> check_materials(const Scene& scene) {
    for (const SceneMaterial& material : scene.materials) {
        for (float e : material.emissive) {
            // The finite test is what catches NaN, for which `e < 0.0f` is false.
            if (!std::isfinite(e) || e < 0.0f) return invalid("emission must be finite and nonnegative");
        }
        for (const auto& slot : {material.base_color_texture, material.emissive_texture, material.roughness_texture,
                                 material.metalness_texture, material.normal_texture, material.occlusion_texture}) {
            // Empty slots pass; a used one must be below the image count, so with 2 images index 2
            // fails.
            if (slot && *slot >= scene.images.size()) return invalid("material references a missing scene image");
        }
    }
    return {};
}

}  // namespace

std::expected<void, SceneIoError> validate_output_descriptor(const OutputDescriptor& descriptor,
                                                             std::uint64_t material_count, std::uint64_t image_count) {
    if (auto images = check_images(descriptor, image_count); !images) return images;
    if (descriptor.material_file_name && (material_count == 0 || descriptor.scene_format != SceneFormat::WavefrontObj))
        return invalid("material file does not match the scene");
    if (auto bindings = check_bindings(descriptor, material_count); !bindings) return bindings;
    std::set<std::string> taken;
    // This set is local, so it finds repeats within one output only; validate_export_plan compares
    // across outputs.
    for (const std::string* name : written_names(descriptor)) {
        if (auto claimed = claim(taken, *name); !claimed) return claimed;
    }
    std::vector<const std::string*> plain = written_names(descriptor);
    // Binding names join only the plain-name test. They stay out of the distinctness test because
    // several bindings may share one image file.
    for (const ExternalTextureBinding& binding : descriptor.external_bindings) plain.push_back(&binding.file_name);
    for (const std::string* name : plain) {
        if (!is_plain_file_name(*name)) return invalid("output names must be plain filenames");
    }
    return {};
}

std::expected<void, SceneIoError> validate_export_plan(const ExportPlan& plan) {
    if (plan.scene_format == SceneFormat::Gltf && !plan.images.empty() && !is_gltf_image_format(plan.texture_format))
        return invalid("GLB textures require PNG or JPG");
    // Shared by all outputs and the planned images, so a texture file cannot collide with a scene
    // or material file either.
    std::set<std::string> taken;
    for (const OutputPlan& output : plan.outputs) {
        // Textures not marked external are the ones the scene will carry, so their number is the
        // image count to check against.
        const auto embedded = std::ranges::count_if(output.textures, [](const auto& t) { return !t.external; });
        if (auto descriptor = validate_output_descriptor(output.descriptor, output.material_count, embedded);
            !descriptor)
            return descriptor;
        // The largest count accepted is 4294967295.
        if (output.material_count > std::numeric_limits<std::uint32_t>::max())
            return invalid("the export exceeds the u32 material index range");
        for (const std::string* name : written_names(output.descriptor)) {
            if (auto claimed = claim(taken, *name); !claimed) return claimed;
        }
    }
    // Keeps the exact spelling, unlike `taken`: a binding to "Wood.png" does not match a planned
    // "wood.png".
    std::set<std::string> image_names;
    for (const ImagePlan& image : plan.images) {
        if (auto claimed = claim(taken, image.file_name); !claimed) return claimed;
        image_names.insert(image.file_name);
    }
    // Needs a second pass over the outputs, because the image names are complete only after the
    // loop above.
    for (const OutputPlan& output : plan.outputs) {
        for (const ExternalTextureBinding& binding : output.descriptor.external_bindings) {
            if (!image_names.contains(binding.file_name))
                return invalid(fmt::format("material references an unplanned image: {}", binding.file_name));
        }
    }
    for (const ImagePlan& image : plan.images) {
        if (auto pixels = check_pixels(image); !pixels) return pixels;
    }
    for (const OutputPlan& output : plan.outputs) {
        for (const PlannedTexture& texture : output.textures) {
            // External textures are skipped here, in line with the embedded count above.
            if (texture.external) continue;
            if (auto pixels = check_pixels(texture); !pixels) return pixels;
        }
    }
    return {};
}

std::expected<void, SceneIoError> validate_export_output(const OutputDescriptor& descriptor, const Scene& scene,
                                                         SceneFormat format) {
    if (descriptor.scene_format != format) return invalid("output descriptor uses the wrong scene format");
    // Must run before the binding loop below: it proves each binding.material smaller than the
    // material count, so the indexing there stays in range.
    if (auto checked = validate_output_descriptor(descriptor, scene.materials.size(), scene.images.size()); !checked)
        return checked;
    if (auto materials = check_materials(scene); !materials) return materials;
    for (const ExternalTextureBinding& binding : descriptor.external_bindings) {
        // One slot cannot take its texture from both sources; a binding is accepted only where the
        // material has no image of that kind.
        if (slot_of(scene.materials[binding.material], binding.kind))
            return invalid("a material slot has both embedded and external textures");
    }
    for (const MeshArrays& mesh : scene.meshes) {
        if (!mesh.material_indices) continue;
        for (std::uint32_t material : *mesh.material_indices) {
            if (material >= scene.materials.size()) return invalid("mesh references a missing material");
        }
    }
    for (const SceneImage& image : scene.images) {
        // Counts pixels, not bytes as check_pixels does: a 4 x 2 image needs 8 entries.
        if (image.width == 0 || image.height == 0 || image.pixels.size() != std::uint64_t(image.width) * image.height)
            return invalid("scene image dimensions do not match its pixel data");
    }
    return {};
}

}  // namespace tv::formatio
