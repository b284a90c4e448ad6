#pragma once

// 8-bit RGBA PNG encoding into memory through libpng.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formatio/import/scene.h"

namespace tv::formatio::internal {

struct PngMetadata {
    // Linear: gAMA 1.0; Srgb: an sRGB chunk, perceptual intent.
    std::optional<ColorSpace> color_space;
    // A tEXt chunk "scene-ir.alpha".
    std::optional<AlphaMode> alpha;
};

// `rgba` holds width * height * 4 bytes, row by row. Fails with libpng's
// message.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 const PngMetadata& metadata = {});

}  // namespace tv::formatio::internal
