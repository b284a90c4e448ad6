// Loading the fill scoring network's weights from their safetensors image.
// Every tensor is found by its opaque stored name; the network's width,
// depth and input mode follow from the stored shapes.

#include <cmath>

#include <fmt/format.h>

#include "inference/dense.h"
#include "inference/failure_codes.h"
#include "inference/fill_scoring.h"
#include "models/model_files.h"

namespace tv::inference {

std::string opaque_tensor_name(std::string_view model, std::string_view role) {
    const std::string key = fmt::format("mdl/{}/{}", model, role);
    const models::Sha256 digest = models::sha256(std::as_bytes(std::span(key)));
    return models::hex(std::span(digest).first(16));
}

namespace internal {

bool TensorFetcher::has(std::string_view role) const {
    return image_.find(opaque_tensor_name(model_, role)) != nullptr;
}

std::expected<RowMatrix, std::string> TensorFetcher::matrix(std::string_view role, std::uint64_t rows,
                                                            std::uint64_t columns) const {
    const std::uint64_t shape[] = {rows, columns};
    const auto tensor = image_.tensor(opaque_tensor_name(model_, role), models::Dtype::F32, shape);
    if (!tensor) return std::unexpected(tensor.error().message);
    const std::vector<float> values = models::read_f32(**tensor);
    return RowMatrix(Eigen::Map<const RowMatrix>(values.data(), static_cast<Eigen::Index>(rows),
                                                 static_cast<Eigen::Index>(columns)));
}

std::expected<Eigen::RowVectorXf, std::string> TensorFetcher::vector(std::string_view role,
                                                                     std::uint64_t length) const {
    const std::uint64_t shape[] = {length};
    const auto tensor = image_.tensor(opaque_tensor_name(model_, role), models::Dtype::F32, shape);
    if (!tensor) return std::unexpected(tensor.error().message);
    const std::vector<float> values = models::read_f32(**tensor);
    return Eigen::Map<const Eigen::RowVectorXf>(values.data(), static_cast<Eigen::Index>(length));
}

std::expected<DenseLayer, std::string> TensorFetcher::dense(std::string_view prefix, std::uint64_t in,
                                                            std::uint64_t out) const {
    auto weight = matrix(fmt::format("{}.weight", prefix), out, in);
    if (!weight) return std::unexpected(weight.error());
    auto bias = vector(fmt::format("{}.bias", prefix), out);
    if (!bias) return std::unexpected(bias.error());
    return DenseLayer{std::move(*weight), std::move(*bias)};
}

}  // namespace internal

namespace {

constexpr std::string_view kModel = "fill_decoder";
constexpr std::uint32_t kMaxLayers = 8;
constexpr std::uint64_t kCornerInputs = 7;
constexpr std::uint64_t kPairInputs = 14;
constexpr std::uint64_t kSubWidth = 16;

std::expected<float, std::string> scalar(const internal::TensorFetcher& fetch, std::string_view role) {
    TV_INFERENCE_TRY(value, fetch.vector(role, 1));
    return (*value)(0);
}

struct Dimensions {
    std::uint64_t width = 0;
    std::uint32_t layers = 0;
};

std::expected<Dimensions, std::string> probe_dimensions(const models::SafetensorsImage& image,
                                                        const internal::TensorFetcher& fetch) {
    const models::TensorInfo* probe = image.find(opaque_tensor_name(kModel, "input.weight"));
    if (probe == nullptr)
        return std::unexpected(fmt::format("tensor {} is missing", opaque_tensor_name(kModel, "input.weight")));
    if (probe->shape.size() != 2) {
        return std::unexpected(
            fmt::format("tensor {} has {} dimensions, expected 2", probe->name, probe->shape.size()));
    }
    Dimensions dims{.width = probe->shape[0]};
    while (dims.layers < kMaxLayers && fetch.has(fmt::format("layers_a.{}.weight", dims.layers))) ++dims.layers;
    if (dims.layers == 0 || dims.width < 8 || dims.width > 256) return std::unexpected(failure_codes::kDecoderDimensions);
    return dims;
}

}  // namespace

std::expected<DecoderWeights, std::string> load_decoder_weights(const models::SafetensorsImage& image) {
    const internal::TensorFetcher fetch(image, kModel);
    TV_INFERENCE_TRY(dims, probe_dimensions(image, fetch));
    const std::uint64_t w = dims->width;
    DecoderWeights weights;
    weights.width = static_cast<std::uint32_t>(w);
    weights.layer_count = dims->layers;
    const bool has_mode = fetch.has("mode");
    if (has_mode) {
        TV_INFERENCE_TRY(mode, scalar(fetch, "mode"));
        if (*mode != 6.0f && *mode != 15.0f) return std::unexpected(failure_codes::kDecoderMode);
        weights.mode = *mode;
    }
    if (fetch.has("refused.0") || fetch.has("refused.1")) return std::unexpected(failure_codes::kDecoderRefusedName);
    for (std::uint32_t i = 0; i < dims->layers; ++i) {
        for (auto [list, name] : {std::pair{&weights.layers_a, "layers_a"}, std::pair{&weights.layers_b, "layers_b"},
                                  std::pair{&weights.layers_c, "layers_c"}}) {
            TV_INFERENCE_TRY(layer, fetch.dense(fmt::format("{}.{}", name, i), w, w));
            list->push_back(std::move(*layer));
        }
    }
    TV_INFERENCE_TRY(alpha, scalar(fetch, "alpha"));
    TV_INFERENCE_TRY(beta, scalar(fetch, "beta"));
    if (!std::isfinite(*alpha) || !std::isfinite(*beta) || !(*beta > 0.0f)) return std::unexpected(failure_codes::kDecoderScale);
    weights.alpha = *alpha;
    weights.beta = *beta;
    const std::uint64_t inputs = weights.mode == 15.0f ? 126 : weights.mode == 6.0f ? 62 : kFaceFeatureCount;
    TV_INFERENCE_TRY(input, fetch.dense("input", inputs, w));
    weights.input = std::move(*input);
    if (has_mode) {
        TV_INFERENCE_TRY(corner, fetch.dense("mode_dense", kCornerInputs, kSubWidth));
        weights.mode_dense = std::move(*corner);
    }
    if (weights.mode == 15.0f) {
        TV_INFERENCE_TRY(side, fetch.dense("pair_dense.0", kPairInputs, kSubWidth));
        TV_INFERENCE_TRY(diagonal, fetch.dense("pair_dense.1", kPairInputs, kSubWidth));
        weights.pair_dense = std::array{std::move(*side), std::move(*diagonal)};
    }
    TV_INFERENCE_TRY(decoder, fetch.dense("decoder", 2 * w * (dims->layers + 1) + kFillGlobalCount, w));
    weights.decoder = std::move(*decoder);
    TV_INFERENCE_TRY(readout, fetch.matrix("readout", 1, w));
    weights.readout = readout->row(0);
    return weights;
}

std::expected<DecoderWeights, std::string> load_decoder_weights(std::span<const std::byte> bytes) {
    auto image = models::SafetensorsImage::parse(bytes);
    if (!image) return std::unexpected(image.error().message);
    return load_decoder_weights(*image);
}

}  // namespace tv::inference
