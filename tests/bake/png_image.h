#pragma once

// Minimal 8-bit PNG files for the reference images of the bake tests.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tv::bake::test {

struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;      // 1 grey, 4 RGBA
    std::vector<std::uint8_t> data;  // rows top first, as stored
};

// Writes the image; false on failure.
bool write_png(const std::filesystem::path& path, const Image& image);
// Reads a grey or RGBA 8-bit PNG; nothing when it cannot.
std::optional<Image> read_png(const std::filesystem::path& path);

}  // namespace tv::bake::test
