// Region-field evaluation: the resampled network input, failures as empty
// results, and the hand-set edge detector on a rendered crease.

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "inference/region_field.h"
#include "models/model_files.h"
#include "weight_image.h"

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

// The hand-set edge detector (tools/ml/handset/region.py), the trained
// network's baseline.
std::vector<std::byte> handset_region_weights() {
    std::ifstream in(TV_SOURCE_DIR "/tests/inference/data/handset_region_field.safetensors", std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::byte> out(bytes.size());
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

TEST(RegionFieldEvaluationTest, HandSetDetectorMarksTheCrease) {
    const auto net = load_region_field_net(handset_region_weights());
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

// Shipped shapes with every weight 0 except a path that copies input channel
// 0 to output channel 0: ReLU(x + 1) through encoder 0 and the
// full-resolution skip, minus 1 in the head. Channel 1 reads `distance_bias`.
RegionFieldNet region_field_copying_net(float distance_bias) {
    const auto shipped = models::embedded_model("region_field.safetensors");
    EXPECT_TRUE(shipped);
    fixtures::EditableImage image = fixtures::EditableImage::of(*shipped, "region_field");
    for (fixtures::EditableTensor& t : image.tensors) std::ranges::fill(t.values, 0.0f);
    const auto centre = [](std::size_t out, std::size_t in, std::size_t in_channels) {
        return ((out * in_channels + in) * 3 + 1) * 3 + 1;
    };
    image.find("encoder.0.conv1.weight")->values[centre(0, 0, 2)] = 1.0f;
    image.find("encoder.0.conv1.bias")->values[0] = 1.0f;
    image.find("encoder.0.conv2.weight")->values[centre(0, 0, 16)] = 1.0f;
    image.find("decoder.3.conv1.weight")->values[centre(0, 32, 48)] = 1.0f;
    image.find("decoder.3.conv2.weight")->values[centre(0, 0, 16)] = 1.0f;
    image.find("head.weight")->values[0] = 1.0f;
    image.find("head.bias")->values = {-1.0f, distance_bias};
    auto net = load_region_field_net(image.bytes());
    EXPECT_TRUE(net) << net.error();
    return std::move(*net);
}

TEST(RegionFieldEvaluationTest, ShiftedPassesAlignWithTheGrid) {
    // Feature 0 = (x + 3 y) mod 256 differs between neighbours, so a pass
    // read back at the wrong offset, or a pixel divided by the wrong count
    // (edge rows and columns see fewer passes), shows.
    RegionFieldImage image(256, 256);
    for (std::uint32_t y = 0; y < 256; ++y) {
        for (std::uint32_t x = 0; x < 256; ++x) image.at(x, y) = {static_cast<std::uint8_t>((x + 3 * y) % 256), 9, true};
    }
    const auto input = build_region_field_input(image.view());
    ASSERT_TRUE(input);
    const auto fields = evaluate_region_fields(image.view(), region_field_copying_net(0.25f));
    ASSERT_TRUE(fields);
    for (const std::size_t y : {0, 1, 2, 128, 254, 255}) {
        for (const std::size_t x : {0, 1, 2, 77, 254, 255}) {
            EXPECT_NEAR(fields->boundary(y, x), region_input_at(*input, 0, y, x), 1e-5f) << y << ", " << x;
            EXPECT_NEAR(fields->distance(y, x), 0.25f, 1e-6f) << y << ", " << x;
        }
    }
}

TEST(RegionFieldEvaluationTest, NonFiniteOutputFailsTheWholeCall) {
    const RegionFieldImage image(64, 64, FeaturePixel{128, 128, true});
    EXPECT_FALSE(evaluate_region_fields(image.view(), region_field_copying_net(std::nanf(""))));
}

// Five passes run side by side; a stop raised while they run ends every
// one of them at its next layer and the call gives nothing.
TEST(RegionFieldEvaluationTest, AStopDuringThePassesGivesNoFields) {
    const RegionFieldImage image(64, 64, FeaturePixel{128, 128, true});
    const RegionFieldNet net = region_field_copying_net(0.25f);
    std::atomic<int> asked{0};
    std::atomic<bool> raised{false};
    const auto fields = evaluate_region_fields(image.view(), net, [&] {
        if (++asked == 4) raised = true;
        return raised.load();
    });
    EXPECT_FALSE(fields);
    EXPECT_LT(asked.load(), 5 * 12) << "some pass ran to its end";
    EXPECT_TRUE(evaluate_region_fields(image.view(), net, [] { return false; }));
}

}  // namespace
}  // namespace tv::inference
