#pragma once

// The JPEG, TIFF and OpenEXR encoders of texture writing, into memory.
// Errors are the encoder's own text.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "formatio/import/scene.h"

namespace tv::formatio::internal {

// Baseline JPEG of the RGB bytes (alpha dropped), quality 90, 1x1 sampling;
// with a colour space, a comment segment "scene-ir.color-space=..." right
// after the start-of-image marker.
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(const SceneImage& image);

// Little-endian uncompressed 8-bit RGBA TIFF with the alpha mode as
// ExtraSamples and the colour space as ImageDescription.
std::expected<std::vector<std::uint8_t>, std::string> encode_tiff(const SceneImage& image);

// 32-bit float RGBA OpenEXR, RLE in 64 x 64 tiles, metadata as string
// attributes; values unchanged.
std::expected<std::vector<std::uint8_t>, std::string> encode_exr(const SceneImage& image);

inline const char* color_space_text(ColorSpace space) { return space == ColorSpace::Linear ? "linear" : "srgb"; }
inline const char* alpha_text(AlphaMode alpha) { return alpha == AlphaMode::Straight ? "straight" : "premultiplied"; }

}  // namespace tv::formatio::internal
