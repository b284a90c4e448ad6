#pragma once

// Scoring one candidate fill of a boundary loop: the fill's face features,
// the fill scoring network over its faces, and the network's weights, which
// load once per process from the embedded model file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "base/vec.h"
#include "models/safetensors.h"
#include "solver/errors.h"
#include "solver/layout.h"

namespace tv::solver {
struct PatchFill;
}

namespace tv::inference {

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

inline constexpr std::size_t kFaceFeatureCount = 23;
inline constexpr std::size_t kExtendedFaceFeatureCount = 62;
inline constexpr std::size_t kFillGlobalCount = 5;

// The fill as the scorer reads it: 2D vertices, the boundary loop and the
// faces (3 or 4 corners each) as vertex indices.
struct FillMeshView {
    std::span<const base::Vec2> points;
    std::span<const std::uint8_t> boundary_loop;
    std::span<const std::uint8_t> corners;
    std::span<const std::uint8_t> face_sizes;
};

FillMeshView fill_mesh_view(const solver::PatchFill& fill);

struct FillScoringInputs {
    RowMatrix face_features;                          // F x 23
    RowMatrix face_adjacency;                         // F x F, rows divided by the neighbour count
    std::optional<RowMatrix> extended_face_features;  // F x 62
    std::array<float, kFillGlobalCount> global_features{};
};

// The basic features, adjacency and global features; none when the fill is
// malformed or a feature is not finite.
std::optional<FillScoringInputs> compute_fill_scoring_inputs(const FillMeshView& fill);

// The F x 62 rows that add corner slots and edge-ring statistics to the basic
// rows; none when a ring cannot be walked or a value is not finite. The fill
// must have passed compute_fill_scoring_inputs.
std::optional<RowMatrix> compute_extended_face_features(const FillMeshView& fill, const RowMatrix& face_features);

struct DenseLayer {
    RowMatrix weight;  // out x in
    Eigen::RowVectorXf bias;
};

struct DecoderWeights {
    std::vector<DenseLayer> layers_a;  // a face's own state
    std::vector<DenseLayer> layers_b;  // the summed neighbour states
    std::vector<DenseLayer> layers_c;  // the residual update
    float alpha = 0.0f;                // subtracted from the raw output
    float beta = 1.0f;                 // divides the shifted output
    DenseLayer input;
    std::optional<DenseLayer> mode_dense;                 // the corner layer
    std::optional<std::array<DenseLayer, 2>> pair_dense;  // side pairs, diagonal pairs
    DenseLayer decoder;
    Eigen::RowVectorXf readout;
    std::uint32_t width = 0;
    std::uint32_t layer_count = 0;
    float mode = 0.0f;  // 0, 6 or 15

    bool has_corner_layer() const { return mode_dense.has_value(); }
};

// The weights of a safetensors image; the error is the message text.
std::expected<DecoderWeights, std::string> load_decoder_weights(const models::SafetensorsImage& image);
std::expected<DecoderWeights, std::string> load_decoder_weights(std::span<const std::byte> bytes);

// The stored name of a tensor of an embedded model ("fill_decoder",
// "fill_graph") by its role ("input.weight").
std::string opaque_tensor_name(std::string_view model, std::string_view role);

// The calibrated logit (raw - alpha) / beta; none on a shape mismatch or a
// non-finite raw output.
std::optional<double> fill_scoring_forward(const DecoderWeights& weights, const FillScoringInputs& inputs);

struct FillScore {
    float score = 0.0f;  // in [0, 1], higher is better
    std::uint32_t triangle_count = 0;
};

// One set of decoder weights, loaded on first use. A failed load is logged
// once, "[fill-score] ..."; afterwards every call answers ComputationFailed
// without another line.
class FillScorer {
public:
    using Loader = std::function<std::expected<DecoderWeights, std::string>()>;
    explicit FillScorer(Loader loader);

    std::expected<FillScore, solver::PatchSolverError> score(const FillMeshView& fill);
    // The load failure's text, loading first when needed.
    std::optional<std::string> unavailable();

private:
    const std::expected<DecoderWeights, std::string>& weights();

    Loader loader_;
    std::once_flag once_;
    std::optional<std::expected<DecoderWeights, std::string>> weights_;
};

// The process-wide scorer of the embedded fill_decoder.safetensors.
FillScorer& embedded_fill_scorer();

// Scores one fill with the embedded weights; ComputationFailed when the
// weights are unavailable or the fill cannot be scored.
std::expected<FillScore, solver::PatchSolverError> score_fill_candidate(const FillMeshView& fill);
// The same for the solver's fill record: the learned ranking that the
// solver's candidate evaluation takes in place of its stated rule.
std::expected<FillScore, solver::PatchSolverError> score_patch_fill(const solver::PatchFill& fill);

// The patch solver's fill ranking by `scorer`, or empty (the solver's stated
// rule) when its weights did not load; the scorer reports that failure once.
solver::FillScoreFn learned_fill_ranking(FillScorer& scorer);
// Whether the embedded weights were trained and passed their gate (their
// manifest kind is "trained").
bool embedded_fill_scorer_is_trained();
// How many of the rule's first fills the trained scorer reranks: scoring
// every fill costs many times the rule's time, and the depth was chosen on
// the training's validation loops (tools/ml/fill_score/).
inline constexpr std::uint64_t kRescoredFills = 4;
// Set once where the solver is configured: both solver settings rank fills
// by the embedded scorer when it was trained and loads, by the stated rule
// otherwise. Whether the learned ranking is in use.
bool use_learned_fill_ranking(solver::PatchInferenceParams& params);

}  // namespace tv::inference
