// score_fill_candidate: features, network and the logistic map to [0, 1],
// behind weights that load once per process.

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "inference/fill_scoring.h"
#include "models/model_files.h"
#include "solver/fill.h"

namespace tv::inference {

// Scores a fill by viewing its arrays as spans, computing features, running the network and
// mapping the logit to a score. The weights sit behind FillScorer::weights(), which scoring and
// the availability query both go through, so whichever runs first triggers the load. The
// configuration step at the end installs one ranking closure in both solver settings. Views own
// nothing, so the fill must outlive every use of its view; a missing list becomes an empty span.
FillMeshView fill_mesh_view(const solver::PatchFill& fill) {
    const auto bytes = [](const solver::SharedBytes& list) {
        return list ? std::span<const std::uint8_t>(*list) : std::span<const std::uint8_t>();
    };
    return {
        .points = fill.layout_points ? std::span<const base::Vec2>(*fill.layout_points) : std::span<const base::Vec2>(),
        .boundary_loop = bytes(fill.boundary_loop),
        .corners = bytes(fill.corners),
        .face_sizes = bytes(fill.face_sizes),
    };
}

FillScorer::FillScorer(Loader loader) : loader_(std::move(loader)) {}

const std::expected<DecoderWeights, std::string>& FillScorer::weights() {
    // Concurrent first callers wait here until one load finishes. A loader that returns an error
    // still completes the call, so the error is stored and the load is not retried.
    std::call_once(once_, [this] {
        weights_.emplace(loader_());
        // Every fill fails while the weights are missing; say why once
        // rather than letting each candidate fail without a word.
        if (!*weights_) base::log_error("[fill-score] Cannot load the fill scoring weights: {}", weights_->error());
    });
    return *weights_;
}

std::optional<std::string> FillScorer::unavailable() {
    const auto& loaded = weights();
    if (loaded) return std::nullopt;
    return loaded.error();
}

std::expected<FillScore, solver::PatchSolverError> FillScorer::score(const FillMeshView& fill) {
    // Each failure below returns this same error; the text of a load failure is available only
    // through unavailable().
    const auto failed = std::unexpected(solver::PatchSolverError::computation_failed());
    const auto& loaded = weights();
    if (!loaded) return failed;
    std::optional<FillScoringInputs> inputs = compute_fill_scoring_inputs(fill);
    if (!inputs) return failed;
    // The wider rows are built from the basic ones, so they come second, and only when the weights
    // have a layer that reads them.
    if (loaded->has_corner_layer()) {
        inputs->extended_face_features = compute_extended_face_features(fill, inputs->face_features);
        if (!inputs->extended_face_features) return failed;
    }
    const std::optional<double> logit = fill_scoring_forward(*loaded, *inputs);
    if (!logit) return failed;
    // Face sizes {3, 4, 3} give a count of 2.
    const auto triangles = static_cast<std::uint32_t>(std::ranges::count(fill.face_sizes, std::uint8_t{3}));
    // A logit of 0 maps to 0.5 and a logit of 2 to about 0.88; a very negative one drives the
    // exponential to infinity and the score to 0.
    return FillScore{.score = static_cast<float>(1.0 / (1.0 + std::exp(-*logit))), .triangle_count = triangles};
}

FillScorer& embedded_fill_scorer() {
    static FillScorer scorer([]() -> std::expected<DecoderWeights, std::string> {
        const auto bytes = models::embedded_model("fill_decoder.safetensors");
        if (!bytes) return std::unexpected(bytes.error().message);
        return load_decoder_weights(*bytes);
    });
    return scorer;
}

std::expected<FillScore, solver::PatchSolverError> score_fill_candidate(const FillMeshView& fill) {
    return embedded_fill_scorer().score(fill);
}

std::expected<FillScore, solver::PatchSolverError> score_patch_fill(const solver::PatchFill& fill) {
    return score_fill_candidate(fill_mesh_view(fill));
}

solver::FillScoreFn learned_fill_ranking(FillScorer& scorer) {
    // This query forces the load now, while the ranking is being set up, instead of at the first
    // fill.
    if (scorer.unavailable()) return {};
    // The closure holds the scorer by reference, so the scorer must outlive every copy of it. A
    // fill that fails to score yields no value instead of a low score.
    return [&scorer](const solver::PatchFill& fill) -> std::optional<float> {
        const auto scored = scorer.score(fill_mesh_view(fill));
        if (!scored) return std::nullopt;
        return scored->score;
    };
}

bool embedded_fill_scorer_is_trained() {
    const models::ManifestEntry* entry = models::find_manifest_entry("fill_decoder.safetensors");
    // A missing manifest entry counts as untrained.
    return entry != nullptr && models::is_trained(*entry);
}

bool use_learned_fill_ranking(solver::PatchInferenceParams& params) {
    // Weights that were not trained (or did not pass their gate) would rank
    // fills no better than the rule, at many times its cost: the rule ranks
    // and the weights are never loaded.
    solver::FillScoreFn ranking;
    if (embedded_fill_scorer_is_trained()) ranking = learned_fill_ranking(embedded_fill_scorer());
    params.standard_solver.fill_scorer = ranking;
    // The first solver took a copy, so the last use can move. After this line `ranking` must not
    // be tested, which is why the return value reads the standard solver's copy.
    params.complex_solver.fill_scorer = std::move(ranking);
    params.standard_solver.rescored_fills = kRescoredFills;
    params.complex_solver.rescored_fills = kRescoredFills;
    return static_cast<bool>(params.standard_solver.fill_scorer);
}

}  // namespace tv::inference
