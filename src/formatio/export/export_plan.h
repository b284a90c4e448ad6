#pragma once

// What an export will write, worked out before a byte is written: the scene
// files (one per output) with the objects, materials and texture maps each
// carries, the texture image files, and every file name, already made safe
// and unique. The plan points into the document's objects and textures, so
// it must not outlive a change to the model.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/model.h"
#include "formatio/export/export_types.h"
#include "formatio/export/texture_image.h"

namespace tv::formatio {

enum class TexturePixelLayout : std::uint8_t {
    Rgba8 = 0,  // one packed value per pixel, red in the lowest byte
    Gray8 = 1,  // one byte per pixel
};

// One map of one tile as one output uses it.
struct PlannedTexture {
    TexturePixelLayout layout = TexturePixelLayout::Rgba8;
    const document::Texture* texture = nullptr;
    std::string name;  // file name without extension
    std::uint64_t material = 0;
    // Written as its own image file and linked by name; otherwise carried
    // inside the scene.
    bool external = true;
    ExportTextureKind kind = ExportTextureKind::ColorMap;
};

// A texture image file to write (each map of each tile once per export).
struct ImagePlan : PlannedTexture {
    std::string file_name;
};

struct ExportObjectEntry {
    const document::Object* object = nullptr;
    // The material every face of the object uses; none when the object has
    // no usable texture set in this output.
    std::optional<std::uint64_t> material;
};

// What a scene writer needs besides the scene.
struct OutputDescriptor {
    std::string scene_file_name;
    // OBJ only: the file names of the images carried in the scene, in the
    // order of the scene's images.
    std::vector<std::string> embedded_image_names;
    std::vector<ExternalTextureBinding> external_bindings;
    std::optional<std::string> material_file_name;  // OBJ with materials
    document::SceneFormat scene_format = document::SceneFormat::WavefrontObj;
    TextureFormat texture_format = TextureFormat::Png;
};

struct OutputPlan {
    std::string stem;  // also the exported scene's name
    std::vector<ExportObjectEntry> objects;
    std::vector<PlannedTexture> textures;
    OutputDescriptor descriptor;
    std::uint64_t material_count = 0;
};

struct ExportPlan {
    std::vector<OutputPlan> outputs;
    std::vector<ImagePlan> images;
    document::SceneFormat scene_format = document::SceneFormat::WavefrontObj;
    TextureFormat texture_format = TextureFormat::Png;
};

// The export of the objects `configuration.export_source` selects, grouped
// and split into files as the configuration says. Never fails: an empty
// selection gives a plan without outputs.
ExportPlan plan_export_files(const document::Model& model, const document::ExportConfiguration& configuration);

// The same for object `object_index` alone (which the caller has checked to
// be below the object count).
ExportPlan plan_export_object(const document::Model& model, const document::ExportConfiguration& configuration,
                              std::size_t object_index);

std::string_view scene_extension(document::SceneFormat format);
std::string_view texture_extension(TextureFormat format);
TextureFormat texture_format_of(document::ImageFormat format);

}  // namespace tv::formatio
