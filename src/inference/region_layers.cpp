// The region-field network's layers on the CPU. Convolutions become matrix
// products: a band of output rows gathers its input patches into a
// (in * k * k) x (rows * width) matrix, and the weight matrix times it gives
// all output channels of the band at once.

#include "inference/internal/region_layers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "inference/dense.h"

namespace tv::inference::internal {
namespace {

// Enough columns per band for an efficient product, few enough rows that
// the bands still spread over the threads.
constexpr std::size_t kBandColumns = 512;

// The most patch-matrix storage a thread keeps between bands.
constexpr std::size_t kKeptPatchBytes = std::size_t{2} << 20;

// Columns of a panel of the patch matrix: the product reads a panel's
// values for one depth step from one place.
constexpr std::size_t kPanelColumns = 16;

// The patch matrix of output rows [row_begin, row_end): row (ci, ky, kx),
// column (y - row_begin) * width + x holds input (ci, y + ky - pad, x + kx - pad)
// or 0 outside the map (and past the last column). Stored in panels of
// kPanelColumns columns, each panel depth-major: element (k, j) lies at
// (j / kPanelColumns) * depth * kPanelColumns + k * kPanelColumns + j % kPanelColumns.
void gather_patches(const FeatureMap& input, std::size_t kernel, std::size_t row_begin, std::size_t row_end,
                    std::vector<float>& patches) {
    const auto pad = static_cast<std::ptrdiff_t>(kernel / 2);
    const auto width = static_cast<std::ptrdiff_t>(input.width);
    const auto height = static_cast<std::ptrdiff_t>(input.height);
    const std::size_t rows = row_end - row_begin;
    const std::size_t columns = rows * input.width;
    const std::size_t depth = input.channels * kernel * kernel;
    const std::size_t panels = (columns + kPanelColumns - 1) / kPanelColumns;
    const std::size_t panel_size = depth * kPanelColumns;
    // Every element is written below, so storage kept from the last band
    // is not cleared first.
    patches.resize(panels * panel_size);
    // Columns [j, j_end) of one depth row from `source`, or zeros without
    // it, a panel's share at a time (a whole panel row in one fixed-size
    // copy, done inline).
    const auto put = [&](float* target, std::size_t j, std::size_t j_end, const float* source) {
        while (j < j_end) {
            const std::size_t lane = j % kPanelColumns;
            const std::size_t n = std::min(kPanelColumns - lane, j_end - j);
            float* to = target + (j / kPanelColumns) * panel_size + lane;
            if (source == nullptr) std::fill(to, to + n, 0.0f);
            else if (n == kPanelColumns) std::memcpy(to, source, sizeof(float) * kPanelColumns);
            else std::copy(source, source + n, to);
            if (source != nullptr) source += n;
            j += n;
        }
    };
    std::size_t k = 0;
    for (std::size_t ci = 0; ci < input.channels; ++ci) {
        const float* plane = input.channel(ci);
        for (std::size_t ky = 0; ky < kernel; ++ky) {
            for (std::size_t kx = 0; kx < kernel; ++kx, ++k) {
                float* target = patches.data() + k * kPanelColumns;
                const std::ptrdiff_t dx = static_cast<std::ptrdiff_t>(kx) - pad;
                const auto x_begin = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, -dx));
                const auto x_end = static_cast<std::size_t>(std::max(std::min(width, width - dx), std::ptrdiff_t{0}));
                for (std::size_t r = 0; r < rows; ++r) {
                    const std::size_t row = r * input.width;
                    const std::ptrdiff_t sy = static_cast<std::ptrdiff_t>(row_begin + r + ky) - pad;
                    if (sy < 0 || sy >= height || x_begin >= x_end) {
                        put(target, row, row + input.width, nullptr);
                        continue;
                    }
                    put(target, row, row + x_begin, nullptr);
                    put(target, row + x_begin, row + x_end, plane + sy * width + dx + static_cast<std::ptrdiff_t>(x_begin));
                    put(target, row + x_end, row + input.width, nullptr);
                }
                put(target, columns, panels * kPanelColumns, nullptr);  // past the last column
            }
        }
    }
}

// Output channels of one block of the band's product, held in registers
// with a panel's columns while the depth is walked.
constexpr std::size_t kBlockChannels = 4;
using Lanes = float __attribute__((vector_size(32)));  // 8 floats
constexpr std::size_t kLanes = sizeof(Lanes) / sizeof(float);

struct BandProduct {
    const float* weight;   // out x depth, row-major
    const float* bias;     // out
    const float* patches;  // depth x columns in panels (gather_patches)
    std::size_t out, depth, columns;
    bool relu;
    float* output;        // channel co's band starts at output + co * plane
    std::size_t plane;
};

// weight * patches + bias (then ReLU) into the output planes. Every sum
// runs over the depth in order from zero, a product then an addition per
// step, on every machine and in every clone, so each clone gives the same
// bits. Cloned for AVX2 and AVX-512 machines: the network spends most of
// its time here.
__attribute__((target_clones("default", "arch=x86-64-v3", "arch=x86-64-v4"))) void multiply_band(
    const BandProduct& p) {
    constexpr std::size_t kVectors = kPanelColumns / kLanes;
    const std::size_t panels = (p.columns + kPanelColumns - 1) / kPanelColumns;
    for (std::size_t panel = 0; panel < panels; ++panel) {
        const float* values = p.patches + panel * p.depth * kPanelColumns;
        const std::size_t c = panel * kPanelColumns;
        const std::size_t columns_here = std::min(kPanelColumns, p.columns - c);
        for (std::size_t co = 0; co < p.out; co += kBlockChannels) {
            // A last block of fewer channels repeats its last one and keeps
            // only its own.
            const std::size_t here = std::min(kBlockChannels, p.out - co);
            const float* w[kBlockChannels];
            for (std::size_t o = 0; o < kBlockChannels; ++o) w[o] = p.weight + (co + std::min(o, here - 1)) * p.depth;
            Lanes sum[kBlockChannels][kVectors] = {};
            for (std::size_t k = 0; k < p.depth; ++k) {
                Lanes x[kVectors];
                std::memcpy(x, values + k * kPanelColumns, sizeof x);
                for (std::size_t o = 0; o < kBlockChannels; ++o) {
                    const float a = w[o][k];
                    for (std::size_t v = 0; v < kVectors; ++v) sum[o][v] += x[v] * a;
                }
            }
            for (std::size_t o = 0; o < here; ++o) {
                float* target = p.output + (co + o) * p.plane + c;
                for (std::size_t j = 0; j < columns_here; ++j) {
                    const float value = sum[o][j / kLanes][j % kLanes] + p.bias[co + o];
                    target[j] = p.relu && value < 0.0f ? 0.0f : value;
                }
            }
        }
    }
}

void normalise_rows(RowMatrix& t, const LayerNorm& norm) {
    const auto c = static_cast<float>(t.cols());
    for (Eigen::Index i = 0; i < t.rows(); ++i) {
        auto row = t.row(i);
        const float mean = row.sum() / c;
        row.array() -= mean;
        const float variance = row.squaredNorm() / c;
        row *= 1.0f / std::sqrt(variance + 1e-5f);
        row = row.cwiseProduct(norm.weight) + norm.bias;
    }
}

void softmax_rows(RowMatrix& scores) {
    for (Eigen::Index i = 0; i < scores.rows(); ++i) {
        auto row = scores.row(i);
        row = (row.array() - row.maxCoeff()).exp().matrix();
        row /= row.sum();
    }
}

// [c, h, w] -> N x c tokens and back.
RowMatrix to_tokens(const FeatureMap& x) {
    return Eigen::Map<const RowMatrix>(x.values.data(), static_cast<Eigen::Index>(x.channels),
                                       static_cast<Eigen::Index>(x.height * x.width))
        .transpose();
}

FeatureMap from_tokens(const RowMatrix& tokens, std::size_t height, std::size_t width) {
    FeatureMap x(static_cast<std::size_t>(tokens.cols()), height, width);
    Eigen::Map<RowMatrix>(x.values.data(), tokens.cols(), tokens.rows()) = tokens.transpose();
    return x;
}

}  // namespace

FeatureMap convolve(const FeatureMap& input, const ConvLayer& layer, bool relu) {
    FeatureMap output(layer.out, input.height, input.width);
    const std::size_t band = std::clamp<std::size_t>(kBandColumns / std::max<std::size_t>(input.width, 1), 1,
                                                     std::max<std::size_t>(input.height, 1));
    const std::size_t bands = (input.height + band - 1) / band;
    const std::size_t plane = input.height * input.width;
    // Each thread keeps its patch matrix from band to band (a band's work
    // runs start to end on one thread), up to kKeptPatchBytes: the deep
    // layers' larger ones are few bands and are given back.
    static thread_local std::vector<float> patches;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bands), [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t b = range.begin(); b != range.end(); ++b) {
            const std::size_t row_begin = b * band;
            const std::size_t row_end = std::min(input.height, row_begin + band);
            gather_patches(input, layer.kernel, row_begin, row_end, patches);
            multiply_band({.weight = layer.weight.data(),
                           .bias = layer.bias.data(),
                           .patches = patches.data(),
                           .out = layer.out,
                           .depth = input.channels * layer.kernel * layer.kernel,
                           .columns = (row_end - row_begin) * input.width,
                           .relu = relu,
                           .output = output.values.data() + row_begin * input.width,
                           .plane = plane});
            if (patches.capacity() * sizeof(float) > kKeptPatchBytes) std::vector<float>().swap(patches);
        }
    });
    return output;
}

FeatureMap apply_double_conv(const FeatureMap& input, const DoubleConv& block) {
    return convolve(convolve(input, block.first, true), block.second, true);
}

FeatureMap average_pool(const FeatureMap& input, std::size_t kernel_h, std::size_t kernel_w) {
    FeatureMap output(input.channels, input.height / kernel_h, input.width / kernel_w);
    const float scale = 1.0f / static_cast<float>(kernel_h * kernel_w);
    for (std::size_t c = 0; c < input.channels; ++c) {
        const float* source = input.channel(c);
        float* target = output.channel(c);
        for (std::size_t y = 0; y < output.height; ++y) {
            for (std::size_t x = 0; x < output.width; ++x) {
                float sum = 0.0f;
                for (std::size_t ky = 0; ky < kernel_h; ++ky) {
                    const float* row = source + (y * kernel_h + ky) * input.width + x * kernel_w;
                    for (std::size_t kx = 0; kx < kernel_w; ++kx) sum += row[kx];
                }
                target[y * output.width + x] = sum * scale;
            }
        }
    }
    return output;
}

FeatureMap upsample_nearest(const FeatureMap& input, std::size_t height, std::size_t width) {
    FeatureMap output(input.channels, height, width);
    // The input column of each output column, worked out once.
    std::vector<std::size_t> columns(width);
    for (std::size_t x = 0; x < width; ++x) columns[x] = x * input.width / width;
    for (std::size_t c = 0; c < input.channels; ++c) {
        const float* source = input.channel(c);
        float* target = output.channel(c);
        for (std::size_t y = 0; y < height; ++y) {
            const float* row = source + (y * input.height / height) * input.width;
            for (std::size_t x = 0; x < width; ++x) target[y * width + x] = row[columns[x]];
        }
    }
    return output;
}

FeatureMap concatenate_channels(const FeatureMap& first, const FeatureMap& second) {
    FeatureMap output(first.channels + second.channels, first.height, first.width);
    std::copy(first.values.begin(), first.values.end(), output.values.begin());
    std::copy(second.values.begin(), second.values.end(),
              output.values.begin() + static_cast<std::ptrdiff_t>(first.values.size()));
    return output;
}

std::expected<FeatureMap, std::string> apply_global_context(const FeatureMap& x, const GlobalContext& context) {
    const std::size_t kernel_h = x.height / 4;
    const std::size_t kernel_w = x.width / 4;
    if (kernel_h == 0 || kernel_w == 0 || x.height / kernel_h != 4 || x.width / kernel_w != 4 ||
        x.channels * 16 != static_cast<std::size_t>(context.first.weight.cols())) {
        return std::unexpected(
            fmt::format("global context cannot pool a {} x {} x {} map to 4096 values", x.channels, x.height, x.width));
    }
    const FeatureMap pooled = average_pool(x, kernel_h, kernel_w);
    const RowMatrix flat = Eigen::Map<const RowMatrix>(pooled.values.data(), 1,
                                                       static_cast<Eigen::Index>(pooled.values.size()));
    const RowMatrix mixed = apply(context.second, relu(apply(context.first, flat)));
    FeatureMap cells(x.channels, 4, 4);
    std::copy(mixed.data(), mixed.data() + mixed.size(), cells.values.begin());
    FeatureMap output = upsample_nearest(cells, x.height, x.width);
    for (std::size_t i = 0; i < output.values.size(); ++i) output.values[i] += x.values[i];
    return output;
}

FeatureMap apply_attention(const FeatureMap& x, const AttentionBlock& block) {
    constexpr Eigen::Index kHeads = 4;
    const RowMatrix t = to_tokens(x);
    const Eigen::Index c = t.cols();
    const Eigen::Index head_width = c / kHeads;
    RowMatrix normed = t;
    normalise_rows(normed, block.norm1);
    const RowMatrix qkv = apply(block.qkv, normed);
    RowMatrix attended(t.rows(), c);
    for (Eigen::Index h = 0; h < kHeads; ++h) {
        const auto queries = qkv.middleCols(h * head_width, head_width);
        const auto keys = qkv.middleCols(c + h * head_width, head_width);
        const auto values = qkv.middleCols(2 * c + h * head_width, head_width);
        RowMatrix scores = (queries * keys.transpose()) * (1.0f / std::sqrt(static_cast<float>(head_width)));
        softmax_rows(scores);
        attended.middleCols(h * head_width, head_width) = scores * values;
    }
    const RowMatrix t1 = t + apply(block.out, attended);
    normed = t1;
    normalise_rows(normed, block.norm2);
    const RowMatrix t2 = t1 + apply(block.feed_forward2, relu(apply(block.feed_forward1, normed)));
    return from_tokens(t2, x.height, x.width);
}

}  // namespace tv::inference::internal
