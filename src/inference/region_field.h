#pragma once

// The learned fields of region segmentation: the feature image of one
// rendered view of the target, resampled to the network's 256 x 256 input,
// through the region-field network on five shifted copies, averaged.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "inference/region_field_net.h"

namespace tv::inference {

inline constexpr std::size_t kRegionFieldSide = 256;
inline constexpr std::size_t kRegionFieldPixels = kRegionFieldSide * kRegionFieldSide;

// One pixel of the feature image: two 8-bit features (the view-space
// normal's x and y mapped to 0..255) and whether it shows the target.
struct FeaturePixel {
    std::uint8_t feature0 = 0;
    std::uint8_t feature1 = 0;
    bool covered = false;
};

// Row-major pixels, row stride `width`.
struct FeatureImageView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const FeaturePixel> pixels;
};

struct RegionFields {
    // Channel 0 the boundary field, then channel 1 the distance field, each
    // 256 x 256 row-major; every value finite.
    std::vector<float> fields;
    // Per grid pixel, row-major: 1 where the resampled input shows no target.
    std::vector<std::uint8_t> background;

    float boundary(std::size_t row, std::size_t column) const { return fields[row * kRegionFieldSide + column]; }
    float distance(std::size_t row, std::size_t column) const {
        return fields[kRegionFieldPixels + (row * kRegionFieldSide + column)];
    }
};

// The network input [1, 2, 256, 256]: bilinear resampling of the covered
// pixels' features to -1..1 (uncovered taps add nothing). Fails on an empty
// image or a pixel count that differs from width x height.
std::expected<FieldTensor, std::string> build_region_field_input(const FeatureImageView& image);

// The fields, or nothing when a step fails; the reason has then been
// written to standard error in one line. Every pass asks `stop` between
// its layers; nothing is then returned, and nothing written.
std::optional<RegionFields> evaluate_region_fields(const FeatureImageView& image, const RegionFieldNet& net,
                                                   const RegionFieldStop& stop = {});

}  // namespace tv::inference
