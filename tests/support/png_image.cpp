/*
 * Turns images into PNG files and back through libpng's simplified API, and judges a rendered
 * image against a stored one byte by byte. The comparison can first store the actual image as the
 * reference, then reads the reference from disk, requires the same dimensions, and measures both
 * the largest byte difference and how many bytes differ. A failed comparison leaves the actual
 * image beside the reference.
 */
#include "support/png_image.h"

#include <png.h>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

namespace tv::test_support {

bool write_png(const std::filesystem::path& path, const Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    // Any channel count but 1 is written as RGBA, so a 4 x 2 image then needs 32 bytes of data;
    // the row stride of 0 below means tightly packed rows.
    png.format = image.channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA;
    return png_image_write_to_file(&png, path.c_str(), 0, image.data.data(), 0, nullptr) != 0;
}

std::optional<Image> read_png(const std::filesystem::path& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return std::nullopt;
    Image image;
    // After the begin call, format describes the file. Setting it again asks libpng to convert to
    // one of the two layouts, and must come before PNG_IMAGE_SIZE, which computes the buffer size
    // from it.
    image.channels = (png.format & PNG_FORMAT_FLAG_COLOR) != 0 ? 4 : 1;
    png.format = image.channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA;
    image.width = png.width;
    image.height = png.height;
    image.data.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, image.data.data(), 0, nullptr) == 0) return std::nullopt;
    return image;
}

void expect_matches_reference(const Image& actual, const std::filesystem::path& reference, ImageTolerance tolerance) {
    SCOPED_TRACE(reference.string());
    if (std::getenv("TV_WRITE_REFERENCES") != nullptr) {
        // A fatal assertion returns from this function, so a failed write never goes on to compare
        // with an old reference.
        ASSERT_TRUE(write_png(reference, actual));
    }
    const std::optional<Image> expected = read_png(reference);
    ASSERT_TRUE(expected) << "missing reference image";
    ASSERT_EQ(actual.width, expected->width);
    ASSERT_EQ(actual.height, expected->height);
    ASSERT_EQ(actual.channels, expected->channels);
    std::size_t differing = 0;
    int worst = 0;
    // Both arrays are indexed by the length of actual.data, which must therefore be exactly width
    // * height * channels.
    for (std::size_t i = 0; i < actual.data.size(); ++i) {
        const int d = std::abs(int{actual.data[i]} - int{expected->data[i]});
        worst = std::max(worst, d);
        differing += d > 0 ? 1 : 0;
    }
    // Both limits must hold. With the defaults and 10000 bytes, 100 bytes may be off by up to 3,
    // but a single byte off by 4 fails.
    const bool close = worst <= tolerance.worst_byte &&
                       static_cast<double>(differing) <= tolerance.differing_share * actual.data.size();
    EXPECT_TRUE(close) << "worst byte difference " << worst << ", " << differing << " of " << actual.data.size()
                       << " bytes differ";
    if (!close) {
        std::filesystem::path written = reference;
        written += ".actual.png";
        write_png(written, actual);
    }
}

}  // namespace tv::test_support
