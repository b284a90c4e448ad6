// Loading and running the fill graph model, all in f32.

#include "inference/fill_graph_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/once_cell.h"
#include "inference/dense.h"
#include "inference/failure_codes.h"
#include "models/model_files.h"

namespace tv::inference {
namespace {

// Checks a configuration, binds named tensors into a FillModel and runs it on padded batches of
// boundary graphs. load_fill_model parses and validates the text before it reads the weights, then
// bind_fill_model_weights fetches tensors whose shapes follow from the width; embedded_fill_model
// does this once and keeps the result. FillModel::forward scores patches one at a time, mixing
// node states through the four maps, pooling them and passing them with the global values through
// a small head. aggregate_patch_scores joins the patch scores of a layout into one number.
constexpr std::string_view kModel = "fill_graph";
constexpr std::uint64_t kMaxLayers = 2;

// An exact comparison works because 0.5 has an exact binary form.
bool is_half(const nlohmann::json& value) { return value.is_number() && value.get<double>() == 0.5; }

// The two aggregation weights must be 0.5 because aggregate_patch_scores has that mix written into
// it; a configuration with other weights would be scored wrongly, so it is refused.
bool config_names_this_model(const nlohmann::json& config) {
    if (!config.is_object()) return false;
    const auto representation = config.find("representation");
    const auto kind = config.find("kind");
    const auto aggregation = config.find("map_aggregation");
    // The type is tested before get: reading a string from another JSON type throws, and
    // load_fill_model catches parse errors only.
    if (representation == config.end() || !representation->is_string() ||
        representation->get<std::string>() != fill_model_representation()) {
        return false;
    }
    if (kind == config.end() || *kind != "graph") return false;
    if (aggregation == config.end() || !aggregation->is_object()) return false;
    const auto mean = aggregation->find("mean_weight");
    const auto minimum = aggregation->find("minimum_weight");
    return aggregation->value("kind", nlohmann::json()) == "mean_min" && mean != aggregation->end() && is_half(*mean) &&
           minimum != aggregation->end() && is_half(*minimum);
}

// A float such as 2.0 is refused even though its value is whole. The unsigned case is read first,
// so values above the signed 64-bit range survive; the rest are read as signed and tested for a
// minus sign.
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& config, const char* key) {
    const auto value = config.find(key);
    if (value == config.end() || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    const auto signed_value = value->get<std::int64_t>();
    if (signed_value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(signed_value);
}

// rows x columns block `index` of a flat row-major array.
Eigen::Map<const RowMatrix> block(const std::vector<float>& values, std::size_t index, std::size_t rows,
                                  std::size_t columns) {
    // A view into `values`, not a copy, so the array must outlive it. The index counts whole
    // blocks: for 3 x 3 maps, patch 1 and map 2 are block 1 * 4 + 2 = 6, which starts at element
    // 54.
    return {values.data() + index * rows * columns, static_cast<Eigen::Index>(rows),
            static_cast<Eigen::Index>(columns)};
}

// Clamping limits how far one outlier can push the network: a value of 30 with mean 10 and
// deviation 2 becomes 10, then 8.
RowMatrix normalise(const RowMatrix& x, const Eigen::RowVectorXf& mean, const Eigen::RowVectorXf& std_dev) {
    RowMatrix y = (x.rowwise() - mean).array().rowwise() / std_dev.array();
    return y.cwiseMax(-8.0f).cwiseMin(8.0f);
}

}  // namespace

std::string fill_model_representation() { return opaque_tensor_name(kModel, "representation"); }

// A layer count of 0 is accepted: forward then pools the projected input directly.
std::expected<FillModel, std::string> bind_fill_model_weights(std::uint64_t width, std::uint64_t layers,
                                                              const models::SafetensorsImage& weights) {
    if (layers > kMaxLayers) return std::unexpected(failure_codes::kFillGraphTooManyLayers);
    const internal::TensorFetcher fetch(weights, kModel);
    FillModel model;
    model.width_ = static_cast<std::uint32_t>(width);
    for (std::uint64_t i = 0; i < layers; ++i) {
        // Five widths go in because a node's own state is joined by one mixed state for each of
        // the four maps.
        TV_INFERENCE_TRY(first, fetch.dense(fmt::format("layers.{}.first", i), 5 * width, width));
        TV_INFERENCE_TRY(second, fetch.dense(fmt::format("layers.{}.second", i), width, width));
        model.layers_.push_back({std::move(*first), std::move(*second)});
    }
    TV_INFERENCE_TRY(node_mean, fetch.vector("node_mean", kSideFeatureCount));
    TV_INFERENCE_TRY(node_std, fetch.vector("node_std", kSideFeatureCount));
    TV_INFERENCE_TRY(global_mean, fetch.vector("global_mean", kBoundaryGlobalCount));
    TV_INFERENCE_TRY(global_std, fetch.vector("global_std", kBoundaryGlobalCount));
    TV_INFERENCE_TRY(input, fetch.dense("input", kSideFeatureCount, width));
    // The head reads the mean pool, the maximum pool and the global values. With a width of 64
    // that is 2 * 64 + 27 = 155 inputs, narrowed to 128, then 64, then 1.
    TV_INFERENCE_TRY(hidden, fetch.dense("head_hidden", 2 * width + kBoundaryGlobalCount, 2 * width));
    TV_INFERENCE_TRY(narrow, fetch.dense("head_narrow", 2 * width, width));
    TV_INFERENCE_TRY(output, fetch.dense("head_output", width, 1));
    model.node_mean_ = std::move(*node_mean);
    model.node_std_ = std::move(*node_std);
    model.global_mean_ = std::move(*global_mean);
    model.global_std_ = std::move(*global_std);
    model.input_ = std::move(*input);
    model.head_hidden_ = std::move(*hidden);
    model.head_narrow_ = std::move(*narrow);
    model.head_output_ = std::move(*output);
    return model;
}

// The checks run in a fixed order and the first failure is returned, so a bad width hides a bad
// layer count or a damaged weight image.
std::expected<FillModel, std::string> load_fill_model(std::string_view config_text,
                                                      std::span<const std::byte> weights) {
    nlohmann::json config;
    try {
        config = nlohmann::json::parse(config_text);
    } catch (const nlohmann::json::parse_error& error) {
        return std::unexpected(std::string(error.what()));
    }
    if (!config_names_this_model(config)) return std::unexpected(failure_codes::kFillGraphOtherModel);
    const std::optional<std::uint64_t> width = non_negative_integer(config, "width");
    if (!width) return std::unexpected(failure_codes::kFillGraphWidth);
    const std::optional<std::uint64_t> layers = non_negative_integer(config, "layers");
    if (!layers) return std::unexpected(failure_codes::kFillGraphLayers);
    auto image = models::SafetensorsImage::parse(weights);
    if (!image) return std::unexpected(image.error().message);
    return bind_fill_model_weights(*width, *layers, *image);
}

const std::expected<FillModel, std::string>& embedded_fill_model() {
    static base::OnceCell<std::expected<FillModel, std::string>> cell;
    return cell.get_or_init([]() -> std::expected<FillModel, std::string> {
        const auto config = models::embedded_model("fill_graph.json");
        if (!config) return std::unexpected(config.error().message);
        const auto weights = models::embedded_model("fill_graph.safetensors");
        if (!weights) return std::unexpected(weights.error().message);
        return load_fill_model(std::string_view(reinterpret_cast<const char*>(config->data()), config->size()),
                               *weights);
    });
}

std::expected<std::vector<float>, std::string> FillModel::forward(const FillModelBatch& batch) const {
    const std::size_t b = batch.batch;
    const std::size_t n = batch.nodes;
    // The blocks below are raw views computed from b and n, so these four sizes are what keeps
    // them inside the arrays.
    if (batch.node_features.size() != b * n * kSideFeatureCount || batch.maps.size() != b * kSideMapCount * n * n ||
        batch.global_features.size() != b * kBoundaryGlobalCount || batch.mask.size() != b * n) {
        return std::unexpected(fmt::format("fill model input shapes do not fit a batch of {} x {} nodes", b, n));
    }
    const auto w = static_cast<Eigen::Index>(width_);
    std::vector<float> scores(b);
    for (std::size_t p = 0; p < b; ++p) {
        const Eigen::VectorXf mask = block(batch.mask, p, n, 1);
        const RowMatrix x = normalise(block(batch.node_features, p, n, kSideFeatureCount), node_mean_, node_std_);
        const RowMatrix g =
            normalise(block(batch.global_features, p, 1, kBoundaryGlobalCount), global_mean_, global_std_);
        // Padded rows are not zero after normalising and the input layer's bias, so the mask
        // clears them here. Otherwise they would leak into the pools.
        RowMatrix h = internal::relu(internal::apply(input_, x)).array().colwise() * mask.array();
        for (const FillModelLayer& layer : layers_) {
            RowMatrix c(static_cast<Eigen::Index>(n), 5 * w);
            c.leftCols(w) = h;
            for (std::size_t k = 0; k < kSideMapCount; ++k) {
                // Each row of a map weighs the other nodes' states, so the product gives every
                // node a blend of its neighbours. Map k fills the columns from (k + 1) * w, after
                // the node's own state.
                c.middleCols(w * static_cast<Eigen::Index>(k + 1), w) =
                    block(batch.maps, p * kSideMapCount + k, n, n) * h;
            }
            const RowMatrix update = internal::apply(layer.second, internal::relu(internal::apply(layer.first, c)));
            // The layer adds a correction to the old state. The mask is applied again because the
            // biases make padded rows non-zero once more.
            h = internal::relu(h + update).array().colwise() * mask.array();
        }
        // Divides by the count of real nodes, not by n, so padding does not dilute the mean. A
        // patch without nodes divides by 1.
        const float real_nodes = std::clamp(mask.sum(), 1.0f, std::numeric_limits<float>::max());
        RowMatrix z(1, 2 * w + static_cast<Eigen::Index>(kBoundaryGlobalCount));
        z.row(0).head(w) = h.colwise().sum() / real_nodes;
        // Padded rows cannot win the maximum: they are 0, and relu leaves the real states at 0 or
        // above. With no rows there is no maximum to take, hence the zero vector.
        z.row(0).segment(w, w) = n == 0 ? Eigen::RowVectorXf::Zero(w) : Eigen::RowVectorXf(h.colwise().maxCoeff());
        z.row(0).tail(static_cast<Eigen::Index>(kBoundaryGlobalCount)) = g.row(0);
        z = internal::relu(internal::apply(head_hidden_, z));
        z = internal::relu(internal::apply(head_narrow_, z));
        const float logit = internal::apply(head_output_, z)(0, 0);
        scores[p] = 1.0f / (1.0f + std::exp(-logit));
    }
    return scores;
}

// With zero output weights the logit is the bias alone, so the answer is known without computing
// features. The sigmoid is the one forward uses; a bias of 0 gives 0.5.
std::optional<float> FillModel::constant_score() const {
    if (!(head_output_.weight.array() == 0.0f).all()) return std::nullopt;
    return 1.0f / (1.0f + std::exp(-head_output_.bias(0)));
}

float aggregate_patch_scores(std::span<const float> scores) {
    if (scores.empty()) return 0.0f;
    float sum = 0.0f;
    float minimum = scores[0];
    for (const float s : scores) {
        sum += s;
        minimum = std::min(minimum, s);
    }
    return 0.5f * (minimum + sum / static_cast<float>(scores.size()));
}

}  // namespace tv::inference
