#pragma once

// Records that an export plan hands to the scene writers: texture files that
// live beside the scene file and are linked from its materials.

#include <cstdint>
#include <string>

#include "formatio/import/scene.h"

namespace tv::formatio {

enum class ExportTextureKind : std::uint8_t { ColorMap = 0, NormalMap = 1, OcclusionMap = 2 };

// A texture file written next to the scene file and referenced by name (a
// plain file name, no folder) from material `material`.
struct ExternalTextureBinding {
    std::string file_name;
    std::uint32_t material = 0;
    ExportTextureKind kind = ExportTextureKind::ColorMap;

    friend bool operator==(const ExternalTextureBinding&, const ExternalTextureBinding&) = default;
};

// The material an export scene starts from before its textures are set:
// white, not metallic, fully rough. (All numbers zero would export as a
// black, mirror-smooth material.)
inline SceneMaterial export_base_material() {
    SceneMaterial material;
    material.base_color = {1, 1, 1, 1};
    material.emissive = {0, 0, 0};
    material.metalness = 0.0f;
    material.roughness = 1.0f;
    return material;
}

}  // namespace tv::formatio
