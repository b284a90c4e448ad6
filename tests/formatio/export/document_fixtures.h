#pragma once

// Small documents for the planning and export request tests.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "document/model.h"

namespace tv::formatio::test {

// w x h texels of `bytes_per_texel` bytes, each byte a different value.
document::Texture texture(std::uint32_t w, std::uint32_t h, std::uint32_t bytes_per_texel);

// A texture set with one baked tile per entry of `tiles`, each with a
// colour, a normal and an occlusion map of 2 x 2 texels.
document::TextureSet texture_set(std::string name, std::vector<std::array<std::int32_t, 2>> tiles = {{0, 0}});

// An object whose edit mesh is one unit quad with UVs equal to the corner
// positions, and whose (symmetry-applied) preview is a 2 x 1 grid.
document::Object object(std::string name, std::optional<std::uint64_t> texture_set = std::nullopt);

// Export settings written out in full, so each test shows what it uses.
struct Settings {
    document::ExportSource source = document::ExportSource::Scene;
    document::ObjectGrouping grouping = document::ObjectGrouping::TextureSet;
    document::FileOutput file_output = document::FileOutput::SingleFile;
    document::SceneFormat scene_format = document::SceneFormat::WavefrontObj;
    document::TextureSetOuput textures = document::TextureSetOuput::SingleExtermalTexture;
    document::ImageFormat image_format = document::ImageFormat::Png;
    bool apply_symmetry = false;
    document::TopologyProcessing topology = document::TopologyProcessing::Original;
};

// Objects are move-only, so they cannot come in a braced list.
template <class... Objects>
std::vector<document::Object> list(Objects&&... objects) {
    std::vector<document::Object> out;
    (out.push_back(std::move(objects)), ...);
    return out;
}

document::Model model(std::vector<document::Object> objects, std::vector<document::TextureSet> sets,
                      const Settings& settings);

}  // namespace tv::formatio::test
