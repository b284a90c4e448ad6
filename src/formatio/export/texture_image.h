#pragma once

// Writing one texture image to a file as PNG, JPEG, TIFF or OpenEXR. The
// image's colour space and alpha mode travel as metadata
// ("scene-ir.color-space", "scene-ir.alpha"); 8-bit formats store the
// clamped values as they are, with no transfer curve.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "formatio/import/scene.h"

namespace tv::formatio {

enum class TextureFormat : std::uint8_t { Png = 0, Jpg = 1, Tiff = 2, Exr = 3 };

// The complete file bytes. PNG and TIFF are 8-bit RGBA, JPEG baseline RGB at
// quality 90 without chroma subsampling (alpha dropped), EXR 32-bit float
// RGBA in 64 x 64 run-length tiles. Fails with ImageExportError carrying
// the encoder's text, or a dimension text ("EXR image dimensions do not
// match its pixels", "Input data slice is undersized for provided
// dimensions", ...).
std::expected<std::vector<std::uint8_t>, SceneIoError> encode_texture_image(const SceneImage& image,
                                                                            TextureFormat format);

// Encodes, then writes the bytes to a temporary file in `destination`'s
// folder and renames it over `destination`: a failure leaves any earlier
// file as it was and no partial file behind. File-system failures are
// ImageExportError with the operating system's message and the path.
std::expected<void, SceneIoError> write_texture_image(const SceneImage& image, const std::filesystem::path& destination,
                                                      TextureFormat format);

}  // namespace tv::formatio
