#pragma once

// The fill graph model: scores each patch of a candidate layout from the
// feature graph of its boundary sides (one node per side, four node-to-node
// maps, global values). Its configuration and weights are embedded.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/vec.h"
#include "inference/fill_scoring.h"
#include "solver/layout.h"

namespace tv::inference {

inline constexpr std::size_t kSideFeatureCount = 36;
inline constexpr std::size_t kSideMapCount = 4;
inline constexpr std::size_t kBoundaryGlobalCount = 27;

// What the candidate search knows of its patch topology: the view, the
// half-edge and edge counts, and each edge's path (3D points in the edge's
// own direction).
struct FillSearchView {
    solver::Camera camera;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t half_edge_count = 0;
    std::uint32_t edge_count = 0;
    std::span<const std::vector<base::Vec3>> edge_paths;
};

// One edge of a candidate layout: `interior_points` counts only when `kind`
// is not 0.
struct EdgeSubdivisionEntry {
    std::uint8_t kind = 0;
    std::uint8_t interior_points = 0;
    std::uint8_t unused = 0;
};

// The three values of the search settings that the features carry.
struct FillSearchSettingsView {
    std::uint64_t count = 0;
    float real = 0.0f;
    bool flag = false;
};

// One region under one layout: a graph of its boundary sides.
struct FillCandidateFeatures {
    std::size_t nodes = 0;
    std::vector<float> node_features;  // nodes x 36
    std::vector<float> maps;           // 4 x nodes x nodes
    std::array<float, kBoundaryGlobalCount> global_features{};
};

// The features of one region, or none when it cannot be scored (a
// non-finite or unprojectable sample, ids out of range, samples that do not
// match the subdivision counts, coincident samples, a non-finite feature).
// `samples` run along the loop from the start of its first half-edge;
// `from_view` projects through the camera, otherwise onto the boundary's plane.
std::optional<FillCandidateFeatures> compute_fill_model_features(const FillSearchView& search,
                                                                 std::span<const std::uint32_t> loop_half_edges,
                                                                 std::span<const EdgeSubdivisionEntry> subdivisions,
                                                                 std::span<const base::Vec3> samples, bool from_view,
                                                                 const FillSearchSettingsView& settings);

// One padded batch, row-major: nodes [B, N, 36], maps [B, 4, N, N],
// globals [B, 27], mask [B, N] (1 for real nodes).
struct FillModelBatch {
    std::size_t batch = 0;
    std::size_t nodes = 0;
    std::vector<float> node_features;
    std::vector<float> maps;
    std::vector<float> global_features;
    std::vector<float> mask;
};

// The records of one layout's regions as one zero-padded batch.
FillModelBatch stack_fill_model_batch(std::span<const FillCandidateFeatures> records);

struct FillModelLayer {
    DenseLayer first;   // 5W -> W
    DenseLayer second;  // W -> W
};

class FillModel {
public:
    // One score in (0, 1) per patch; an error text when the shapes do not fit.
    std::expected<std::vector<float>, std::string> forward(const FillModelBatch& batch) const;

    // The one score of a model whose output layer reads nothing (all its
    // weights 0): every patch gets it whatever its features; none otherwise.
    std::optional<float> constant_score() const;

    std::uint32_t width() const { return width_; }
    std::size_t layer_count() const { return layers_.size(); }

private:
    friend std::expected<FillModel, std::string> bind_fill_model_weights(std::uint64_t, std::uint64_t,
                                                                         const models::SafetensorsImage&);
    std::uint32_t width_ = 0;
    std::vector<FillModelLayer> layers_;
    Eigen::RowVectorXf node_mean_, node_std_, global_mean_, global_std_;
    DenseLayer input_, head_hidden_, head_narrow_, head_output_;
};

// The representation identifier that a configuration must name.
std::string fill_model_representation();

std::expected<FillModel, std::string> bind_fill_model_weights(std::uint64_t width, std::uint64_t layers,
                                                              const models::SafetensorsImage& weights);
// Parses and checks the configuration, then binds the weights.
std::expected<FillModel, std::string> load_fill_model(std::string_view config, std::span<const std::byte> weights);
// The embedded model, loaded once per process; the error is kept.
const std::expected<FillModel, std::string>& embedded_fill_model();

// 0.5 * (minimum + mean) of a layout's patch scores, 0 for none.
float aggregate_patch_scores(std::span<const float> scores);

}  // namespace tv::inference
