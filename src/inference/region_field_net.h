#pragma once

// The region-field network: a small U-Net over the 2-channel normal image of
// the target (five encoder levels, a global context and two attention blocks
// at the bottleneck, four decoder levels, a 1 x 1 head) that yields a
// boundary field and a distance field at the input's resolution. Its weights
// are embedded and load once per process; a failed load is an error value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inference/fill_scoring.h"
#include "models/safetensors.h"

namespace tv::inference {

// A dense F32 tensor [batch, channels, height, width], row-major.
struct FieldTensor {
    std::array<std::size_t, 4> shape{};
    std::vector<float> values;
};

// One convolution: weight [out, in * k * k] (the [out, in, k, k] tensor
// flattened), bias [out]; 3 x 3 kernels pad by 1, 1 x 1 kernels not at all.
struct ConvLayer {
    RowMatrix weight;
    Eigen::VectorXf bias;
    std::size_t in = 0;
    std::size_t out = 0;
    std::size_t kernel = 3;
};

// Two 3 x 3 convolutions, each followed by ReLU.
struct DoubleConv {
    ConvLayer first;
    ConvLayer second;
};

struct LayerNorm {
    Eigen::RowVectorXf weight;
    Eigen::RowVectorXf bias;
};

// Pre-norm self-attention over the bottleneck's tokens (4 heads of 64), then
// a ReLU feed-forward layer; both are residual.
struct AttentionBlock {
    LayerNorm norm1;
    DenseLayer qkv;  // 256 -> 768
    DenseLayer out;  // 256 -> 256
    LayerNorm norm2;
    DenseLayer feed_forward1;  // 256 -> 512
    DenseLayer feed_forward2;  // 512 -> 256
};

struct GlobalContext {
    DenseLayer first;   // 4096 -> 256
    DenseLayer second;  // 256 -> 4096
};

// Asked between the network's layers (before every encoder, attention and
// decoder block and the head): true ends the pass at once with the error
// kRegionFieldStopped, so that a superseded request does not finish it.
using RegionFieldStop = std::function<bool()>;
inline constexpr std::string_view kRegionFieldStopped = "region field pass stopped";

class RegionFieldNet {
public:
    // Input [batch, 2, H, W] in -1..1; output [batch, 2, H, W]: channel 0 the
    // boundary field, channel 1 the distance field, raw. H and W must be
    // multiples of 16 large enough for the global context's 4 x 4 pooling.
    // An empty `stop` never stops.
    std::expected<FieldTensor, std::string> forward(const FieldTensor& input, const RegionFieldStop& stop = {}) const;

private:
    friend std::expected<RegionFieldNet, std::string> bind_region_field_weights(const models::SafetensorsImage&);
    std::vector<DoubleConv> encoder_;
    std::vector<DoubleConv> decoder_;
    std::vector<AttentionBlock> attention_;
    ConvLayer head_;
    GlobalContext global_context_;
};

// Every layer under its stored name with its exact shape, in load order;
// the error names the tensor.
std::expected<RegionFieldNet, std::string> bind_region_field_weights(const models::SafetensorsImage& weights);
std::expected<RegionFieldNet, std::string> load_region_field_net(std::span<const std::byte> weights);
// The embedded network, loaded once per process; a failure is logged once
// and kept, so every caller gets the same error value.
const std::expected<RegionFieldNet, std::string>& embedded_region_field_net();

}  // namespace tv::inference
