#pragma once

// The layers of the region-field network on one image of a batch: feature
// maps [channels, height, width] and the operations the network chains.

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "inference/region_field_net.h"

namespace tv::inference::internal {

struct FeatureMap {
    std::size_t channels = 0;
    std::size_t height = 0;
    std::size_t width = 0;
    std::vector<float> values;  // channel-major, then row-major

    FeatureMap() = default;
    FeatureMap(std::size_t c, std::size_t h, std::size_t w) : channels(c), height(h), width(w), values(c * h * w) {}
    float* channel(std::size_t c) { return values.data() + c * height * width; }
    const float* channel(std::size_t c) const { return values.data() + c * height * width; }
};

// Cross-correlation with zero padding (kernel / 2), stride 1, then bias and,
// when asked, ReLU. Bands of rows run in parallel.
FeatureMap convolve(const FeatureMap& input, const ConvLayer& layer, bool relu);
FeatureMap apply_double_conv(const FeatureMap& input, const DoubleConv& block);

// The mean of each kernel_h x kernel_w block, stride equal to the kernel;
// trailing rows and columns that fill no block are dropped.
FeatureMap average_pool(const FeatureMap& input, std::size_t kernel_h, std::size_t kernel_w);
// Nearest neighbour: output (y, x) reads input (y * h / height, x * w / width).
FeatureMap upsample_nearest(const FeatureMap& input, std::size_t height, std::size_t width);
// The channels of `first`, then those of `second` (same spatial size).
FeatureMap concatenate_channels(const FeatureMap& first, const FeatureMap& second);

// x + second(ReLU(first(4 x 4 pooled x))), the sum upsampled to x's size.
// Fails unless the pooling gives exactly 4 x 4 cells.
std::expected<FeatureMap, std::string> apply_global_context(const FeatureMap& x, const GlobalContext& context);
FeatureMap apply_attention(const FeatureMap& x, const AttentionBlock& block);

}  // namespace tv::inference::internal
