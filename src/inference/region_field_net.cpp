// Loading the region-field network's weights and its forward pass.

#include "inference/region_field_net.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/once_cell.h"
#include "inference/dense.h"
#include "inference/internal/region_layers.h"
#include "models/model_files.h"

namespace tv::inference {
namespace {

// Builds the region-field network from stored weights and runs it on a batch. Loading parses the
// bytes, then fetches each layer with a fixed shape and gives up at the first error, so a net that
// is returned has its layers filled. forward sends each batch item through the encoder, keeping
// each level's output, reworks the deepest one with the global context and attention, and lets the
// decoder take the kept maps back in reverse order. It changes no member and holds its working
// maps in locals, so concurrent passes can share one net.
constexpr std::string_view kModel = "region_field";
constexpr std::size_t kInputChannels = 2;
constexpr std::size_t kOutputChannels = 2;
constexpr std::size_t kTokenWidth = 256;
// Read as overlapping pairs: level i maps entry i to entry i + 1, so six entries make five levels.
// The last entry must equal kTokenWidth, because the bottleneck layers work on that width.
constexpr std::size_t kEncoderChannels[] = {2, 16, 32, 64, 128, 256};
// Each input width is the upsampled map plus the skip joined to it: 256 + 128 = 384, 128 + 64 =
// 192, 64 + 32 = 96 and 32 + 16 = 48. Changing an encoder width means changing these as well.
constexpr std::size_t kDecoderChannels[][2] = {{384, 128}, {192, 64}, {96, 32}, {48, 16}};
// Four halvings of the encoder.
constexpr std::size_t kSizeMultiple = 16;

std::expected<ConvLayer, std::string> fetch_conv(const models::SafetensorsImage& image, const std::string& prefix,
                                                 std::size_t in, std::size_t out, std::size_t kernel) {
    const std::uint64_t shape[] = {out, in, kernel, kernel};
    const auto weight = image.tensor(opaque_tensor_name(kModel, prefix + ".weight"), models::Dtype::F32, shape);
    if (!weight) return std::unexpected(fmt::format("{}.weight: {}", prefix, weight.error().message));
    const internal::TensorFetcher fetch(image, kModel);
    TV_INFERENCE_TRY(bias, fetch.vector(prefix + ".bias", out));
    const std::vector<float> values = models::read_f32(**weight);
    ConvLayer layer{.in = in, .out = out, .kernel = kernel};
    // One row per output channel, with the kernel flattened along the columns: 2 inputs and a 3 x
    // 3 kernel give 18 columns. The map only views `values`, and the assignment copies the
    // numbers, so the layer does not depend on that local vector.
    layer.weight = Eigen::Map<const RowMatrix>(values.data(), static_cast<Eigen::Index>(out),
                                               static_cast<Eigen::Index>(in * kernel * kernel));
    layer.bias = bias->transpose();
    return layer;
}

std::expected<DoubleConv, std::string> fetch_double_conv(const models::SafetensorsImage& image,
                                                         const std::string& prefix, std::size_t in, std::size_t out) {
    TV_INFERENCE_TRY(first, fetch_conv(image, prefix + ".conv1", in, out, 3));
    // Takes `out` channels on both sides because it runs on the first convolution's result.
    TV_INFERENCE_TRY(second, fetch_conv(image, prefix + ".conv2", out, out, 3));
    return DoubleConv{std::move(*first), std::move(*second)};
}

std::expected<LayerNorm, std::string> fetch_norm(const internal::TensorFetcher& fetch, const std::string& prefix) {
    TV_INFERENCE_TRY(weight, fetch.vector(prefix + ".weight", kTokenWidth));
    TV_INFERENCE_TRY(bias, fetch.vector(prefix + ".bias", kTokenWidth));
    return LayerNorm{std::move(*weight), std::move(*bias)};
}

std::expected<AttentionBlock, std::string> fetch_attention(const internal::TensorFetcher& fetch,
                                                           const std::string& prefix) {
    TV_INFERENCE_TRY(norm1, fetch_norm(fetch, prefix + ".norm1"));
    // Three times the token width, since one layer yields query, key and value together.
    TV_INFERENCE_TRY(qkv, fetch.dense(prefix + ".qkv", kTokenWidth, 3 * kTokenWidth));
    TV_INFERENCE_TRY(out, fetch.dense(prefix + ".out", kTokenWidth, kTokenWidth));
    TV_INFERENCE_TRY(norm2, fetch_norm(fetch, prefix + ".norm2"));
    TV_INFERENCE_TRY(feed_forward1, fetch.dense(prefix + ".ff1", kTokenWidth, 2 * kTokenWidth));
    TV_INFERENCE_TRY(feed_forward2, fetch.dense(prefix + ".ff2", 2 * kTokenWidth, kTokenWidth));
    // The order must follow the fields of AttentionBlock. The norms share one type and the dense
    // layers another, so a swapped pair would still compile.
    return AttentionBlock{std::move(*norm1), std::move(*qkv),           std::move(*out),
                          std::move(*norm2), std::move(*feed_forward1), std::move(*feed_forward2)};
}

internal::FeatureMap batch_item(const FieldTensor& tensor, std::size_t index) {
    const auto [batch, channels, height, width] = tensor.shape;
    internal::FeatureMap map(channels, height, width);
    // Items lie one after another: for 2 channels of 16 x 16, each takes 512 values and item 2
    // starts at 1024. The size check in forward keeps this range inside the tensor.
    const auto begin = tensor.values.begin() + static_cast<std::ptrdiff_t>(index * map.values.size());
    std::copy(begin, begin + static_cast<std::ptrdiff_t>(map.values.size()), map.values.begin());
    return map;
}

}  // namespace

std::expected<RegionFieldNet, std::string> bind_region_field_weights(const models::SafetensorsImage& weights) {
    const internal::TensorFetcher fetch(weights, kModel);
    RegionFieldNet net;
    for (std::size_t i = 0; i + 1 < std::size(kEncoderChannels); ++i) {
        TV_INFERENCE_TRY(block, fetch_double_conv(weights, fmt::format("encoder.{}", i), kEncoderChannels[i],
                                                  kEncoderChannels[i + 1]));
        net.encoder_.push_back(std::move(*block));
    }
    for (std::size_t i = 0; i < std::size(kDecoderChannels); ++i) {
        TV_INFERENCE_TRY(block, fetch_double_conv(weights, fmt::format("decoder.{}", i), kDecoderChannels[i][0],
                                                  kDecoderChannels[i][1]));
        net.decoder_.push_back(std::move(*block));
    }
    // The input is 16 cells, from the 4 x 4 pooling, of 256 channels each, 4096 in all; the second
    // layer returns to that size.
    TV_INFERENCE_TRY(context1, fetch.dense("global_context.dense1", 16 * kTokenWidth, kTokenWidth));
    TV_INFERENCE_TRY(context2, fetch.dense("global_context.dense2", kTokenWidth, 16 * kTokenWidth));
    net.global_context_ = GlobalContext{std::move(*context1), std::move(*context2)};
    for (std::size_t i = 0; i < 2; ++i) {
        TV_INFERENCE_TRY(block, fetch_attention(fetch, fmt::format("attention.{}", i)));
        net.attention_.push_back(std::move(*block));
    }
    // The head reads the last decoder level's 16 channels, so its input width comes from the table
    // instead of being repeated here.
    TV_INFERENCE_TRY(head, fetch_conv(weights, "head", kDecoderChannels[3][1], kOutputChannels, 1));
    net.head_ = std::move(*head);
    return net;
}

std::expected<RegionFieldNet, std::string> load_region_field_net(std::span<const std::byte> weights) {
    const auto image = models::SafetensorsImage::parse(weights);
    if (!image) return std::unexpected(image.error().message);
    return bind_region_field_weights(*image);
}

const std::expected<RegionFieldNet, std::string>& embedded_region_field_net() {
    // The stored value is the whole expected, so a failed load is kept like a good one and later
    // calls do not try again.
    static base::OnceCell<std::expected<RegionFieldNet, std::string>> cell;
    return cell.get_or_init([]() -> std::expected<RegionFieldNet, std::string> {
        const auto bytes = models::embedded_model("region_field.safetensors");
        if (!bytes) return std::unexpected(bytes.error().message);
        auto net = load_region_field_net(*bytes);
        if (!net) base::log_error("[models] region_field.safetensors: {}", net.error());
        return net;
    });
}

std::expected<FieldTensor, std::string> RegionFieldNet::forward(const FieldTensor& input,
                                                                const RegionFieldStop& stop) const {
    const auto [batch, channels, height, width] = input.shape;
    // A side divisible by 16 halves evenly at each pooling: 256 goes to 128, 64, 32 and 16, while
    // 40 is refused. The value count must match the shape, because batch_item copies by offsets
    // computed from it.
    if (channels != kInputChannels || height == 0 || width == 0 || height % kSizeMultiple != 0 ||
        width % kSizeMultiple != 0 || input.values.size() != batch * channels * height * width) {
        return std::unexpected(fmt::format("region field input [{}, {}, {}, {}] with {} values does not fit the "
                                           "network (2 channels, sides multiples of 16)",
                                           batch, channels, height, width, input.values.size()));
    }
    // Tests for an empty function first, since calling an empty std::function throws.
    const auto stopped = [&] { return stop && stop(); };
    // evaluate_region_fields compares the error with this constant to tell a stop from a failure,
    // so the text must be passed on unchanged.
    const auto halted = [] { return std::unexpected(std::string(kRegionFieldStopped)); };
    FieldTensor output{.shape = {batch, kOutputChannels, height, width}};
    output.values.reserve(batch * kOutputChannels * height * width);
    for (std::size_t b = 0; b < batch; ++b) {
        // Created anew for each batch item, so that skips.back() and the decoder's indices refer
        // to this item's levels.
        std::vector<internal::FeatureMap> skips;
        for (std::size_t i = 0; i < encoder_.size(); ++i) {
            if (stopped()) return halted();
            // Pooling comes before the convolutions on each level but the first, so level 0 keeps
            // the full resolution and the last kept map is the bottleneck at one sixteenth. The
            // new map is complete before push_back runs, so growing the vector cannot disturb the
            // skips.back() it was read from.
            skips.push_back(internal::apply_double_conv(
                i == 0 ? batch_item(input, b) : internal::average_pool(skips.back(), 2, 2), encoder_[i]));
        }
        auto x = internal::apply_global_context(skips.back(), global_context_);
        // The global context can refuse its input; that error ends the whole batch, and outputs of
        // earlier items are discarded.
        if (!x) return std::unexpected(std::move(x.error()));
        for (const AttentionBlock& block : attention_) {
            if (stopped()) return halted();
            *x = internal::apply_attention(*x, block);
        }
        for (std::size_t i = 0; i < decoder_.size(); ++i) {
            if (stopped()) return halted();
            // Counts back from the level above the bottleneck: with four decoder blocks, block 0
            // takes skips[3] with 128 channels and block 3 takes skips[0] with 16. The map is
            // upsampled to the skip's size because joining channels needs equal sides. The
            // upsampled channels go first, an order the decoder's weights depend on.
            const internal::FeatureMap& skip = skips[decoder_.size() - 1 - i];
            *x = internal::apply_double_conv(
                internal::concatenate_channels(internal::upsample_nearest(*x, skip.height, skip.width), skip),
                decoder_[i]);
        }
        if (stopped()) return halted();
        const internal::FeatureMap fields = internal::convolve(*x, head_, false);
        // Appending item after item gives the [batch, channels, height, width] layout declared in
        // the output's shape.
        output.values.insert(output.values.end(), fields.values.begin(), fields.values.end());
    }
    return output;
}

}  // namespace tv::inference
