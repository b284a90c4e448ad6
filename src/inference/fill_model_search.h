#pragma once

// The fill graph model as the solver's sampled search uses it: each region
// of a plan becomes the model's side graph, and one plan's regions are
// scored in one batch.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "inference/fill_graph_model.h"
#include "solver/search.h"

namespace tv::inference {

// The features of one region under a plan, from the boundary as it was
// collected (loop order, before the plane projection may reverse it); none
// when the boundary cannot be collected or the features computed.
std::optional<FillCandidateFeatures> fill_model_region_features(const solver::FillModelRegion& region);

// The search's fill model over a loaded graph model (or its load failure).
// A model whose score is constant reads no features: every region it is
// handed takes part, and each gets that score.
class GraphFillModel final : public solver::FillModel {
public:
    explicit GraphFillModel(const std::expected<inference::FillModel, std::string>& model)
        : model_(model), constant_(model ? model->constant_score() : std::nullopt) {}

    std::optional<std::string> unavailable() const override;
    std::unique_ptr<const solver::FillModelInput> read_region(const solver::FillModelRegion& region) override;
    std::expected<std::vector<float>, std::string> predict(
        const std::vector<const solver::FillModelInput*>& regions) override;

    bool reads_features() const { return !constant_.has_value(); }

private:
    const std::expected<inference::FillModel, std::string>& model_;
    std::optional<float> constant_;
};

// The search's fill model over the embedded graph model; set where the
// solver is configured and passed to greedy_completion.
solver::FillModel& embedded_search_fill_model();

}  // namespace tv::inference
