#pragma once

// Deciding the layout: the candidate subdivisions of a region, the beam
// search over regions that fills them, and the sampled search in front of
// it that ranks whole plans with a fill model.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/small_vector.h"
#include "solver/errors.h"
#include "solver/layout.h"
#include "solver/patch_types.h"

namespace tv::solver {

// When a search must give up: the user's cancel flag, or more steps spent
// than its work budget (ComputationFailed). One search on one thread
// spends and asks; the count is its own.
class SearchStop {
public:
    SearchStop(const CancelFlag& cancel, std::uint64_t work_budget = ~std::uint64_t{0})
        : cancel_(cancel), budget_(work_budget) {}

    const CancelFlag& cancel_flag() const { return cancel_; }
    void spend(std::uint64_t steps = 1) const { spent_ = steps > ~spent_ ? ~std::uint64_t{0} : spent_ + steps; }
    // The error that ends the search now, if any.
    std::optional<PatchSolverError> reason() const;

private:
    const CancelFlag& cancel_;
    std::uint64_t budget_;
    mutable std::uint64_t spent_ = 0;
};

struct FillChoice {
    std::uint32_t edge = 0;
    std::uint8_t interior_points = 0;
    std::uint8_t variant = 0;
    friend auto operator<=>(const FillChoice&, const FillChoice&) = default;
};

struct FillCandidate {
    std::uint64_t region = 0;
    base::SmallVector<FillChoice, 4> choices;
    std::int32_t deviation = 0;
    std::int32_t boundary_total = 0;
};

// Patch problems take at most this many boundary points; a region whose
// least boundary total is larger can never be filled.
inline constexpr std::int64_t kMaxPatchBoundary = 64;

// The smallest boundary total any choice of the region's open edge paths
// gives (committed paths count as they are).
std::int64_t least_boundary_total(const FillRegion& region, const FillState& state);

// Whether some candidate of the region could give a patch problem.
bool region_can_be_filled(const FillRegion& region, const FillState& state);

std::vector<FillCandidate> enumerate_fill_candidates(const FillRegion& region, const FillState& state,
                                                     std::size_t limit, bool even_totals, const CancelFlag& cancel);

// Solves one region's boundary problem; none when it finds no patch.
using PatchSolverFn =
    std::function<std::optional<PatchSolution>(const PatchProblem&, const PatchSolverSettings&, const CancelFlag&)>;

struct SearchBranch {
    std::shared_ptr<const FillState> state;
    std::uint64_t filled = 0;
    float score_sum = 0.0f;
    float cost_sum = 0.0f;
    std::uint32_t deviation_sum = 0;
    bool skipped = false;
};

const FillRegion* select_next_region(const std::vector<FillRegion>& regions, const FillState& state);

std::expected<std::vector<SearchBranch>, PatchSolverError> expand_branch(const PatchLayout& layout,
                                                                         const SearchBranch& branch,
                                                                         const PatchSolverFn& solve,
                                                                         const PatchInferenceParams& params,
                                                                         const SearchStop& stop);

void prune_beam(std::vector<SearchBranch>& branches, std::uint64_t width);

// One region of a sampled plan as the fill model reads it.
struct FillModelRegion {
    const PatchLayout& layout;
    const FillRegion& region;
    std::span<const EdgeState> edge_states;  // the plan's final states
    const PatchProblem& problem;
    const PatchSolverSettings& settings;
};

// A region turned into the model's own input; only the model reads it.
class FillModelInput {
public:
    virtual ~FillModelInput() = default;
};

// The learned model that ranks sampled plans. Without one the sampled
// search reports that it could not score and the tree search runs. The
// search reads regions and predicts for several plans at once, from
// several threads.
class FillModel {
public:
    virtual ~FillModel() = default;
    // The load failure's text when the model is not available.
    virtual std::optional<std::string> unavailable() const = 0;
    // The region's input, or none when the model cannot read the region (it
    // then takes no part in the plan's ranking and is not solved).
    virtual std::unique_ptr<const FillModelInput> read_region(const FillModelRegion& region) = 0;
    // One prediction per region of one plan, or an error text.
    virtual std::expected<std::vector<float>, std::string> predict(
        const std::vector<const FillModelInput*>& regions) = 0;
};

enum class SearchOutcome : std::uint8_t { Filled, NotFilled };

std::expected<SearchOutcome, PatchSolverError> fill_candidate_search(PatchLayout& layout, const PatchSolverFn& solve,
                                                                     FillModel* model,
                                                                     const PatchInferenceParams& params,
                                                                     const SearchStop& stop);

// The two side lengths (in points) when the closed polyline is a grid
// rectangle: four corners turning the same way, opposite sides equal.
std::optional<std::pair<std::uint32_t, std::uint32_t>> grid_rectangle_sides(const std::vector<base::Vec2>& points,
                                                                            float corner_angle);

// Decides every fill region of the layout; the layout's fill state is
// replaced on success and kept on failure. Regions that can never be
// filled are skipped without a search, and the whole call ends with
// ComputationFailed once it has spent more than `params.work_budget` steps.
std::expected<void, PatchSolverError> greedy_completion(PatchLayout& layout, const PatchSolverFn& solve,
                                                        FillModel* model, const PatchInferenceParams& params,
                                                        const CancelFlag& cancel);

}  // namespace tv::solver
