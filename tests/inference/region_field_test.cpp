// Region-field evaluation: the resampled network input, failures as empty
// results, and the shipped hand-set edge detector on a rendered crease.

#include <cmath>

#include <gtest/gtest.h>

#include "inference/region_field.h"

namespace tv::inference {
namespace {

struct RegionFieldImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<FeaturePixel> pixels;

    RegionFieldImage(std::uint32_t w, std::uint32_t h, FeaturePixel fill = {})
        : width(w), height(h), pixels(std::size_t{w} * h, fill) {}
    FeaturePixel& at(std::uint32_t x, std::uint32_t y) { return pixels[std::size_t{y} * width + x]; }
    FeatureImageView view() const { return {width, height, pixels}; }
};

float region_input_at(const FieldTensor& input, std::size_t channel, std::size_t y, std::size_t x) {
    return input.values[(channel * kRegionFieldSide + y) * kRegionFieldSide + x];
}

TEST(RegionFieldInputTest, OneCoveredPixelFillsTheGrid) {
    const RegionFieldImage image(1, 1, FeaturePixel{255, 0, true});
    const auto input = build_region_field_input(image.view());
    ASSERT_TRUE(input) << input.error();
    EXPECT_EQ(input->shape, (std::array<std::size_t, 4>{1, 2, 256, 256}));
    for (const std::size_t i : {std::size_t{0}, std::size_t{300}, kRegionFieldPixels - 1}) {
        EXPECT_FLOAT_EQ(input->values[i], 1.0f);
        EXPECT_FLOAT_EQ(input->values[kRegionFieldPixels + i], -1.0f);
    }
}

TEST(RegionFieldInputTest, UncoveredPixelsReadMinusOneWhateverTheirFeatures) {
    const RegionFieldImage image(40, 30, FeaturePixel{200, 200, false});
    const auto input = build_region_field_input(image.view());
    ASSERT_TRUE(input) << input.error();
    EXPECT_TRUE(std::ranges::all_of(input->values, [](float v) { return v == -1.0f; }));
}

TEST(RegionFieldInputTest, HalvingAveragesPixelPairs) {
    // Columns alternate 0 and 100 in feature 0: every grid column reads the
    // mean of one pair, 50; rows carry feature 1 = the row index.
    RegionFieldImage image(512, 512);
    for (std::uint32_t y = 0; y < 512; ++y) {
        for (std::uint32_t x = 0; x < 512; ++x)
            image.at(x, y) = FeaturePixel{static_cast<std::uint8_t>(x % 2 == 0 ? 0 : 100),
                                          static_cast<std::uint8_t>(y / 2), true};
    }
    const auto input = build_region_field_input(image.view());
    ASSERT_TRUE(input) << input.error();
    for (const std::size_t i : {std::size_t{0}, std::size_t{77}, std::size_t{255}}) {
        EXPECT_NEAR(region_input_at(*input, 0, i, i), 50.0f / 127.5f - 1.0f, 1e-6f) << i;
        EXPECT_NEAR(region_input_at(*input, 1, i, 3), static_cast<float>(i) / 127.5f - 1.0f, 1e-6f) << i;
    }
}

TEST(RegionFieldInputTest, EmptyOrMismatchedImagesFail) {
    const RegionFieldImage empty(0, 5);
    const auto no_pixels = build_region_field_input(empty.view());
    ASSERT_FALSE(no_pixels);
    EXPECT_EQ(no_pixels.error(), "empty feature framebuffer");
    RegionFieldImage short_image(4, 4);
    short_image.pixels.pop_back();
    EXPECT_FALSE(build_region_field_input(short_image.view()));
    const auto& net = embedded_region_field_net();
    ASSERT_TRUE(net) << net.error();
    EXPECT_FALSE(evaluate_region_fields(empty.view(), *net));
}

// A view of two faces that meet at a 30-degree crease along column 128 (their
// normals turn +-15 degrees about the vertical), inside a 16-pixel border of
// background, as the feature image encodes normals.
RegionFieldImage region_field_crease_image() {
    const auto feature = [](double nx) {
        return static_cast<std::uint8_t>(std::lround(255.0 * std::clamp(0.5 - 0.5 * nx, 0.0, 1.0)));
    };
    const double turn = std::sin(15.0 * std::acos(-1.0) / 180.0);
    RegionFieldImage image(256, 256);
    for (std::uint32_t y = 16; y < 240; ++y) {
        for (std::uint32_t x = 16; x < 240; ++x) image.at(x, y) = {feature(x < 128 ? -turn : turn), 128, true};
    }
    return image;
}

TEST(RegionFieldEvaluationTest, HandSetDetectorMarksTheCrease) {
    const auto& net = embedded_region_field_net();
    ASSERT_TRUE(net) << net.error();
    const auto fields = evaluate_region_fields(region_field_crease_image().view(), *net);
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->fields.size(), 2 * kRegionFieldPixels);
    for (std::size_t y = 32; y < 224; y += 8) {
        EXPECT_GE(std::max(fields->boundary(y, 127), fields->boundary(y, 128)), 0.75f) << "crease, row " << y;
        EXPECT_LT(fields->boundary(y, 72), 0.25f) << "left face, row " << y;
        EXPECT_LT(fields->boundary(y, 184), 0.25f) << "right face, row " << y;
    }
    // The distance field peaks inside each face and dips at the crease.
    EXPECT_GT(fields->distance(128, 72), fields->distance(128, 127) + 0.06f);
    EXPECT_GT(fields->distance(128, 184), fields->distance(128, 128) + 0.06f);
    EXPECT_EQ(fields->background[0], 1);
    EXPECT_EQ(fields->background[128 * kRegionFieldSide + 72], 0);
    EXPECT_EQ(std::ranges::count(fields->background, 1), static_cast<std::ptrdiff_t>(256 * 256 - 224 * 224));
}

}  // namespace
}  // namespace tv::inference
