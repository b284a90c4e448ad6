// The shipped region-field network on a view of a rounded L prism (its
// creases bevelled, as subdivision leaves them): the borders the pipeline
// takes from its fields at the default settings find the prism's face
// borders, measured as its gate measures them.

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "inference/region_field.h"
#include "inference/segmentation/segmentation.h"

namespace tv::inference {
namespace {

constexpr std::int32_t kSide = 256;
constexpr std::uint8_t kUnseen = 255;
// The hand-set weights' F1 on this view (tools/ml/region/fixture.py).
constexpr double kHandSetF1 = 0.814;

// tests/inference/data/region_field_view.bin, written by
// tools/ml/region/fixture.py: the feature pixels, then the face ids.
struct CageView {
    std::vector<FeaturePixel> pixels;
    std::vector<std::uint8_t> faces;
};

CageView load_cage_view() {
    std::ifstream in(TV_SOURCE_DIR "/tests/inference/data/region_field_view.bin", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    CageView view;
    if (bytes.size() != kRegionFieldPixels * 4) return view;
    for (std::size_t i = 0; i < kRegionFieldPixels; ++i)
        view.pixels.push_back({bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2] != 0});
    view.faces.assign(bytes.begin() + 3 * kRegionFieldPixels, bytes.end());
    return view;
}

bool seen(const CageView& v, std::int32_t x, std::int32_t y) {
    return x >= 0 && y >= 0 && x < kSide && y < kSide && v.faces[static_cast<std::size_t>(y * kSide + x)] != kUnseen;
}

// Seen pixels next to an unseen one: the outer outline, which the gate
// leaves out of both sides.
bool on_silhouette(const CageView& v, std::int32_t x, std::int32_t y) {
    for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx) {
            const std::int32_t nx = x + dx, ny = y + dy;
            if (nx >= 0 && ny >= 0 && nx < kSide && ny < kSide && !seen(v, nx, ny)) return true;
        }
    return false;
}

// Both sides of every border between two seen faces.
std::vector<std::uint8_t> true_borders(const CageView& v) {
    std::vector<std::uint8_t> out(kRegionFieldPixels, 0);
    const auto face = [&](std::int32_t x, std::int32_t y) { return v.faces[static_cast<std::size_t>(y * kSide + x)]; };
    for (std::int32_t y = 0; y < kSide; ++y)
        for (std::int32_t x = 0; x < kSide; ++x) {
            if (!seen(v, x, y)) continue;
            const std::int32_t nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k)
                if (seen(v, nx[k], ny[k]) && face(nx[k], ny[k]) != face(x, y)) out[static_cast<std::size_t>(y * kSide + x)] = 1;
        }
    return out;
}

// Share of the marked pixels of `from` with a marked pixel of `to` within
// 2 px.
double share_near(const std::vector<std::uint8_t>& from, const std::vector<std::uint8_t>& to) {
    std::size_t marked = 0, near = 0;
    for (std::int32_t y = 0; y < kSide; ++y)
        for (std::int32_t x = 0; x < kSide; ++x) {
            if (!from[static_cast<std::size_t>(y * kSide + x)]) continue;
            ++marked;
            bool found = false;
            for (std::int32_t dy = -2; dy <= 2 && !found; ++dy)
                for (std::int32_t dx = -2; dx <= 2 && !found; ++dx) {
                    const std::int32_t nx = x + dx, ny = y + dy;
                    found = dx * dx + dy * dy <= 4 && nx >= 0 && ny >= 0 && nx < kSide && ny < kSide &&
                            to[static_cast<std::size_t>(ny * kSide + nx)];
                }
            near += found ? 1 : 0;
        }
    return marked ? static_cast<double>(near) / static_cast<double>(marked) : 0.0;
}

TEST(ShippedRegionFieldTest, LearnedBordersFindTheRoundedPrismsFaceBorders) {
    const CageView view = load_cage_view();
    ASSERT_EQ(view.faces.size(), kRegionFieldPixels) << "region_field_view.bin is missing or damaged";
    const auto& net = embedded_region_field_net();
    ASSERT_TRUE(net) << net.error();
    const auto fields = evaluate_region_fields({kSide, kSide, view.pixels}, *net);
    ASSERT_TRUE(fields);
    std::vector<float> depth(kRegionFieldPixels, INFINITY);
    for (std::size_t i = 0; i < kRegionFieldPixels; ++i)
        if (view.pixels[i].covered) depth[i] = 1.0f;
    const std::span<const float> all = fields->fields;
    const segmentation::LearnedBorders borders = segmentation::learned_borders(
        {all.first(kRegionFieldPixels), all.subspan(kRegionFieldPixels), fields->background}, depth, kSide, kSide, {});
    ASSERT_EQ(borders.size(), kRegionFieldPixels);

    std::vector<std::uint8_t> truth = true_borders(view), predicted(kRegionFieldPixels, 0);
    for (std::int32_t y = 0; y < kSide; ++y)
        for (std::int32_t x = 0; x < kSide; ++x) {
            const auto i = static_cast<std::size_t>(y * kSide + x);
            const bool band = seen(view, x, y) && on_silhouette(view, x, y);
            truth[i] = truth[i] && !band;
            predicted[i] = borders[i] && seen(view, x, y) && !band;
        }
    const double precision = share_near(predicted, truth), recall = share_near(truth, predicted);
    const double f1 = precision + recall > 0.0 ? 2.0 * precision * recall / (precision + recall) : 0.0;
    // Better than the hand-set weights here (0.841 when shipped; one view is
    // too few for the gate's margin of 0.1, which holds on the test split).
    EXPECT_GE(f1, kHandSetF1 + 0.01) << "precision " << precision << ", recall " << recall;
}

}  // namespace
}  // namespace tv::inference
