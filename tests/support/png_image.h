#pragma once

// Minimal 8-bit PNG files for the reference images of rendering and baking
// tests, and the comparison against a committed reference.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tv::test_support {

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

// How far an image may stray from its reference: bytes may differ by
// rounding between maths libraries and rasterisers, the shapes may not.
struct ImageTolerance {
    int worst_byte = 3;             // largest difference of one byte
    double differing_share = 0.01;  // share of bytes that may differ at all
};

// Compares `actual` with the PNG at `reference` (a gtest failure when they
// differ beyond the tolerance or the reference is missing). With the
// environment variable TV_WRITE_REFERENCES set, writes `actual` there first:
// look at every written image before committing it. When the comparison
// fails, `actual` is also written next to the reference with the suffix
// ".actual.png" so the difference can be looked at.
void expect_matches_reference(const Image& actual, const std::filesystem::path& reference,
                              ImageTolerance tolerance = {});

}  // namespace tv::test_support
