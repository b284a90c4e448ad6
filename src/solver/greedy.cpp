/*
 * Fills the undecided regions of a layout by searching over which patch, if any, each one gets.
 * greedy_completion runs the candidate search first unless told not to, and falls back on a beam
 * search. There each step picks one region, solves its candidates and makes a child branch for
 * each kept solution plus one that skips the region. Branches own separate copies of the fill
 * state, and the layout receives the best finished one only at the end of the beam search.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "base/assert.h"
#include "solver/internal/float_order.h"
#include "solver/patch_problem.h"
#include "solver/search.h"

namespace tv::solver {

namespace {

using internal::total_order_key;

// -1 when a is better, 1 when b is better, 0 when equal.
int compare_branches(const SearchBranch& a, const SearchBranch& b) {
    // The number of filled regions outranks everything: 5 filled with a score sum of 1 beats 4
    // filled with a sum of 9. The float sums are compared through integer keys, so std::sort gets
    // a consistent order even if a sum is infinite or NaN.
    if (a.filled != b.filled) return a.filled > b.filled ? -1 : 1;
    auto sa = total_order_key(a.score_sum), sb = total_order_key(b.score_sum);
    if (sa != sb) return sa > sb ? -1 : 1;
    auto ca = total_order_key(a.cost_sum), cb = total_order_key(b.cost_sum);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (a.deviation_sum != b.deviation_sum) return a.deviation_sum < b.deviation_sum ? -1 : 1;
    return 0;
}

// Adds in 64 bits before capping, so 4294967290 + 10 gives 4294967295 instead of wrapping round to
// 4, which would make a bad branch look good.
std::uint32_t saturating_add(std::uint32_t a, std::int64_t b) {
    return static_cast<std::uint32_t>(std::min<std::int64_t>(std::int64_t{a} + b, 0xFFFFFFFFll));
}

std::uint64_t candidate_limit(const PatchLayout& layout, const PatchInferenceParams& params) {
    bool guided = std::any_of(layout.input.guide_point_counts.begin(), layout.input.guide_point_counts.end(),
                              [](std::size_t n) { return n >= 2; });
    // One guide with two or more points is enough to switch the whole layout to the guided limit.
    // A setting of 0 counts as 1, and 2000 with a candidate_cap of 1000 comes out as 512.
    std::uint64_t limit = guided ? params.guided_region_candidates : params.region_candidates;
    return std::min<std::uint64_t>({std::max<std::uint64_t>(limit, 1), params.candidate_cap, 512});
}

// The candidate pointer refers into expand_branch's candidate vector, which must not grow or move
// while these records are in use.
struct Solved {
    SharedSolution solution;
    SharedProblem problem;
    std::size_t ordinal;
    const FillCandidate* candidate;
};

// Status 2 takes a path out of the open ones that select_next_region counts, so a choice made for
// one region narrows what remains for its neighbours.
void commit(FillState& state, const FillCandidate& candidate) {
    for (const FillChoice& c : candidate.choices) {
        state.edge_states[c.edge] = {.status = 2, .interior_points = c.interior_points, .variant = c.variant};
    }
}

std::expected<void, PatchSolverError> tree_search(PatchLayout& layout, const PatchSolverFn& solve,
                                                  const PatchInferenceParams& params, const SearchStop& stop) {
    std::vector<SearchBranch> beam{{.state = std::make_shared<const FillState>(layout.state)}};
    std::optional<SearchBranch> best;
    std::uint64_t expansions = 0;
    // At least one full expansion is allowed. The count covers the whole search, so a budget of 3
    // with four unfinished branches expands three and completes the fourth greedily.
    const std::uint64_t budget = std::max<std::uint64_t>(params.full_expansions, 1);
    auto consider = [&](SearchBranch branch) {
        // On a tie the branch found first stays.
        if (!best || compare_branches(branch, *best) < 0) best = std::move(branch);
    };
    while (true) {
        if (auto reason = stop.reason()) return std::unexpected(*reason);
        std::vector<SearchBranch> next;
        for (SearchBranch& branch : beam) {
            if (select_next_region(layout.regions, *branch.state) == nullptr) {
                consider(std::move(branch));
            } else if (expansions < budget) {
                ++expansions;
                auto children = expand_branch(layout, branch, solve, params, stop);
                if (!children) return std::unexpected(children.error());
                for (auto& c : *children) next.push_back(std::move(c));
            } else {
                // Past the budget a branch is followed to its end by keeping the best child at
                // each step. These steps don't count as expansions, but they still obey the stop
                // checks.
                SearchBranch current = branch;
                while (select_next_region(layout.regions, *current.state) != nullptr) {
                    if (auto reason = stop.reason()) return std::unexpected(*reason);
                    auto children = expand_branch(layout, current, solve, params, stop);
                    if (!children) return std::unexpected(children.error());
                    prune_beam(*children, 1);
                    // Holds because expand_branch adds a skip child even when no candidate can be
                    // solved, so the list is not empty here.
                    TV_ASSERT_MSG(children->size() == 1, "greedy completion must keep one branch");
                    current = std::move(children->front());
                }
                consider(std::move(current));
            }
        }
        // Each expansion decides one region, so the levels run out. By then every branch of the
        // last beam has gone through consider, which is why best can be dereferenced below.
        if (next.empty()) break;
        prune_beam(next, params.beam_width);
        beam = std::move(next);
    }
    std::fputs(fmt::format("[fill-tree] solved={} actual_sum={:.4f} nodes={}\n", best->filled, best->score_sum,
                           expansions)
                   .c_str(),
               stdout);
    // Written only on success; a stop or an error returns earlier and leaves layout.state as it
    // was.
    layout.state = *best->state;
    return {};
}

}  // namespace

// Picks the most constrained undecided region, or null when none is left. The pointer refers into
// regions and lasts only as long as that vector is unchanged.
const FillRegion* select_next_region(const std::vector<FillRegion>& regions, const FillState& state) {
    const FillRegion* best = nullptr;
    std::tuple<int, std::uint64_t, std::size_t, std::size_t, std::uint64_t> best_key;
    for (const FillRegion& region : regions) {
        if (region.kind == 2 || region.index >= state.slots.size() ||
            state.slots[region.index].kind != SlotKind::Undecided) {
            continue;
        }
        std::uint64_t product = 1;
        std::size_t open = 0;
        for (const EdgeUse& use : region.edges) {
            if (use.edge >= state.edge_states.size() || state.edge_states[use.edge].status != 1) continue;
            ++open;
            std::uint64_t n = state.subdivisions && use.edge < state.subdivisions->size()
                                  ? (*state.subdivisions)[use.edge].subdivisions.size()
                                  : 0;
            // Multiplies the option counts of the open paths: 3 and 4 give 12, 30 and 20 are
            // capped at 512. A path without options makes the product 0, which sorts first within
            // its kind. The n != 0 test also guards the division.
            product = (n != 0 && product > std::numeric_limits<std::uint64_t>::max() / n) ? ~0ull : product * n;
            product = std::min<std::uint64_t>(product, 512);
        }
        // Compared left to right, smallest first: kind 1 before the others, then fewer
        // combinations, fewer open paths and a shorter boundary. The index settles ties, so the
        // pick doesn't hinge on the order of the vector.
        auto key = std::tuple(region.kind == 1 ? 0 : 1, product, open, region.boundary.size(), region.index);
        if (best == nullptr || key < best_key) best = &region, best_key = key;
    }
    return best;
}

std::expected<std::vector<SearchBranch>, PatchSolverError> expand_branch(const PatchLayout& layout,
                                                                         const SearchBranch& branch,
                                                                         const PatchSolverFn& solve,
                                                                         const PatchInferenceParams& params,
                                                                         const SearchStop& stop) {
    const FillRegion* region = select_next_region(layout.regions, *branch.state);
    if (region == nullptr) return std::vector<SearchBranch>{};
    const CancelFlag& cancel = stop.cancel_flag();
    const PatchSolverSettings& settings =
        region->index < layout.input.regions.size() && layout.input.regions[region->index].closed
            ? params.complex_solver
            : params.standard_solver;
    // A region too large for any patch has only the skip child.
    std::vector<FillCandidate> candidates;
    if (region_can_be_filled(*region, *branch.state)) {
        candidates = enumerate_fill_candidates(*region, *branch.state, candidate_limit(layout, params),
                                               !params.standard_solver.allow_odd_boundaries, cancel);
    }
    std::vector<Solved> kept;
    for (std::size_t ordinal = 0; ordinal < candidates.size(); ++ordinal) {
        if (auto reason = stop.reason()) return std::unexpected(*reason);
        const FillCandidate& candidate = candidates[ordinal];
        if (candidate.boundary_total > kMaxPatchBoundary) continue;
        // Each candidate starts from a fresh copy, so the choices of one trial don't leak into the
        // next or into the branch.
        std::vector<EdgeState> scratch = branch.state->edge_states;
        for (const FillChoice& c : candidate.choices) {
            scratch[c.edge] = {.status = 1, .interior_points = c.interior_points, .variant = c.variant};
        }
        auto problem = build_patch_problem(layout, scratch, *region);
        if (!problem) continue;
        // Work is charged per solver call, so candidates dropped above cost nothing. The check
        // after it lets a used-up budget end the search before the solver runs.
        stop.spend();
        if (auto reason = stop.reason()) return std::unexpected(*reason);
        auto solution = solve(*problem, settings, cancel);
        // Asked before the result is looked at, so that a solve cut short by a stop isn't mistaken
        // for a candidate without a solution.
        if (auto reason = stop.reason()) return std::unexpected(*reason);
        if (!solution || !std::isfinite(solution->score) || !std::isfinite(solution->cost)) continue;
        kept.push_back({std::make_shared<const PatchSolution>(std::move(*solution)),
                        std::make_shared<const PatchProblem>(std::move(*problem)), ordinal, &candidate});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Solved& a, const Solved& b) {
        auto sa = total_order_key(a.solution->score), sb = total_order_key(b.solution->score);
        if (sa != sb) return sa > sb;
        auto ca = total_order_key(a.solution->cost), cb = total_order_key(b.solution->cost);
        if (ca != cb) return ca < cb;
        auto da = static_cast<std::uint32_t>(a.candidate->deviation),
             db = static_cast<std::uint32_t>(b.candidate->deviation);
        if (da != db) return da < db;
        return a.ordinal < b.ordinal;
    });
    // Keeps at least one solution when there is any, even if the setting is 0.
    kept.resize(std::min<std::size_t>(kept.size(), std::max<std::uint64_t>(params.children_per_expansion, 1)));
    std::vector<SearchBranch> children;
    for (const Solved& s : kept) {
        auto state = std::make_shared<FillState>(*branch.state);
        commit(*state, *s.candidate);
        state->slots[region->index] = {SlotKind::Filled, s.solution, s.problem};
        children.push_back({.state = std::move(state),
                            .filled = branch.filled + 1,
                            .score_sum = branch.score_sum + s.solution->score,
                            .cost_sum = branch.cost_sum + s.solution->cost,
                            .deviation_sum = saturating_add(branch.deviation_sum, s.candidate->deviation)});
    }
    // The skip child is added in every case and changes neither sums nor edge states. Its flag
    // tells only about this latest decision; it isn't taken over from the parent branch.
    auto skip = std::make_shared<FillState>(*branch.state);
    skip->slots[region->index] = {.kind = SlotKind::Skipped};
    children.push_back({.state = std::move(skip),
                        .filled = branch.filled,
                        .score_sum = branch.score_sum,
                        .cost_sum = branch.cost_sum,
                        .deviation_sum = branch.deviation_sum,
                        .skipped = true});
    return children;
}

void prune_beam(std::vector<SearchBranch>& branches, std::uint64_t width) {
    auto better = [](const SearchBranch& a, const SearchBranch& b) { return compare_branches(a, b) < 0; };
    if (branches.size() >= 2) std::sort(branches.begin(), branches.end(), better);
    const std::size_t limit = static_cast<std::size_t>(std::max<std::uint64_t>(width, 1));
    const std::size_t keep = std::min(branches.size(), limit);
    bool none_skipped = std::none_of(branches.begin(), branches.begin() + static_cast<std::ptrdiff_t>(keep),
                                     [](const SearchBranch& b) { return b.skipped; });
    // Filled children lead on the filled count and could crowd out every skip. So if the cut would
    // drop them all, the best skipped branch takes the last kept place: with width 4 and the first
    // skip in sixth place, it replaces the fourth. A width of 1 makes no such exception, so greedy
    // completion follows the best child.
    if (keep > 1 && none_skipped && branches.size() > limit) {
        auto it = std::find_if(branches.begin() + static_cast<std::ptrdiff_t>(keep), branches.end(),
                               [](const SearchBranch& b) { return b.skipped; });
        if (it != branches.end()) std::swap(*it, branches[keep - 1]);
    }
    branches.resize(keep);
    if (keep >= 2) std::sort(branches.begin(), branches.end(), better);
}

std::expected<void, PatchSolverError> greedy_completion(PatchLayout& layout, const PatchSolverFn& solve,
                                                        FillModel* model, const PatchInferenceParams& params,
                                                        const CancelFlag& cancel) {
    // Both stages share this object, so work charged to it in the first counts against the tree
    // search as well.
    const SearchStop stop(cancel, params.work_budget);
    if (!params.tree_search_only) {
        auto outcome = fill_candidate_search(layout, solve, model, params, stop);
        if (!outcome) return std::unexpected(outcome.error());
        // Any other outcome falls through to the tree search, which starts from layout.state as it
        // then stands.
        if (*outcome == SearchOutcome::Filled) return {};
    }
    return tree_search(layout, solve, params, stop);
}

}  // namespace tv::solver
