/*
 * Fills a layout by sampling whole plans, a plan being one boundary choice for the regions that
 * have candidates. Plans are drawn one after another from a fixed random stream, then turned into
 * problems and scored by the model in parallel, and taken up again in draw order so that the
 * result does not depend on thread timing. The best predicted plans form a shortlist whose regions
 * are really solved, and the plan with the best real result replaces the layout's state. Until
 * that last step the layout is only read, so a caller that gets NotFilled or an error still has
 * its old state.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "base/assert.h"
#include "base/chacha12.h"
#include "solver/internal/candidate_lists.h"
#include "solver/internal/float_order.h"
#include "solver/patch_problem.h"
#include "solver/search.h"

namespace tv::solver {

namespace {

using internal::total_order_key;

// Fixed, so the same layout and parameters draw the same plans on another run.
constexpr std::array<std::uint32_t, 8> kSeed = {0x7461766c, 0x6f2d6669, 0x6c6c2d73, 0x65617263,
                                                0x68000001, 0x9e3779b9, 0x85ebca6b, 0xc2b2ae35};

// `problems` runs parallel to `choices`, with null where a region has no usable problem. `inputs`
// and `predictions` hold entries for the present problems only, in the same order, so they need an
// index of their own.
struct FillSample {
    std::vector<FillCandidate> choices;
    std::vector<SharedProblem> problems;
    std::vector<std::unique_ptr<const FillModelInput>> inputs;  // of the present problems
    std::vector<float> predictions;
    std::vector<EdgeState> edge_states;
    std::uint64_t scored_regions = 0;
    std::uint64_t rectangle_count = 0;
    float predicted = 0.0f;
    std::uint32_t deviation_sum = 0;
};

// `shortlist` and `plans` never exceed `budget`, and all the counts are at least 1, which the
// subtractions and the shortlist swap in the search rely on.
struct Limits {
    std::uint64_t budget, shortlist, draws, plans, candidates;
    float corner_angle;
};

Limits limits_of(const PatchLayout& layout, const PatchInferenceParams& params) {
    Limits l{};
    l.budget = std::clamp<std::uint64_t>(params.sample_budget, 1, 4096);
    l.shortlist = std::clamp<std::uint64_t>(params.shortlist_size, 1, l.budget);
    // Duplicate and unscoreable plans use up draws too, hence far more draws than plans: a budget
    // of 100 allows 1600, a budget of 1 still 32.
    l.draws = std::max<std::uint64_t>(16 * l.budget, 32);
    std::uint64_t product = 1;
    for (std::size_t e = 0; e < layout.state.edge_states.size(); ++e) {
        if (layout.state.edge_states[e].status != 1) continue;
        std::uint64_t n = std::max<std::size_t>((*layout.state.subdivisions)[e].subdivisions.size(), 1);
        // The product stops at the largest value instead of wrapping. Two edges of status 1 with 3
        // and 5 subdivisions give 15, so a budget of 100 asks for just 15 plans.
        product = product > ~0ull / n ? ~0ull : product * n;
    }
    l.plans = std::min(l.budget, product);
    l.candidates = std::clamp<std::uint64_t>(params.candidate_cap, 1, 512);
    l.corner_angle = params.corner_angle_degrees * 0.017453292f;
    return l;
}

const PatchSolverSettings& settings_for(const PatchLayout& layout, const PatchInferenceParams& params,
                                        std::uint64_t region) {
    // A region index past the input's regions falls back to the standard settings.
    bool alternate = region < layout.input.regions.size() && layout.input.regions[region].closed != 0;
    return alternate ? params.complex_solver : params.standard_solver;
}

// Works on its own copy, so a caller can try a candidate and keep its states. Status 1 is used for
// such a trial, status 2 for a choice the plan has settled on.
std::vector<EdgeState> with_choices(std::vector<EdgeState> states, const FillCandidate& c, std::uint8_t status) {
    for (const FillChoice& choice : c.choices) {
        states[choice.edge] = {.status = status, .interior_points = choice.interior_points, .variant = choice.variant};
    }
    return states;
}

// Packs points and variant into one number, 3 points with variant 2 giving 770. Status 0 has the
// one value 0xFFFF; other statuses are not told apart, so states that differ only there share a
// key.
std::uint16_t edge_key(const EdgeState& s) {
    return s.status == 0 ? 0xFFFF : static_cast<std::uint16_t>(s.interior_points * 256 + s.variant);
}

bool is_rectangle(const PatchLayout& layout, const FillRegion& region, const std::vector<EdgeState>& states,
                  const FillCandidate& c, float angle) {
    // Builds the problem as if the candidate were chosen; one that cannot be built counts as no
    // rectangle.
    auto problem = build_patch_problem(layout, with_choices(states, c, 1), region);
    return problem && grid_rectangle_sides(problem->plane_points, angle).has_value();
}

// Looks for the region's own index, not its position in the list. The index must exist.
const FillRegion& region_at(const PatchLayout& layout, std::uint64_t index) {
    for (const FillRegion& r : layout.regions) {
        if (r.index == index) return r;
    }
    TV_ASSERT_MSG(false, "face edge");
    return layout.regions.front();
}

// Drawing changes `random` and `candidate_lists`, so draws must not overlap. `build_problems` is
// const and writes only to the sample it is given, which lets plans be built in parallel. `limits`
// has to be declared before `candidate_lists`, whose initializer reads it.
struct Sampler {
    PatchLayout& layout;
    const PatchInferenceParams& params;
    const SearchStop& stop;
    const CancelFlag& cancel;
    Limits limits;
    base::ChaCha12 random{kSeed};
    internal::CandidateLists candidate_lists{limits.candidates, cancel};

    // One drawn plan: its choices and final state; nullopt once the search
    // must stop.
    std::optional<std::pair<FillState, FillSample>> draw(std::uint64_t d) {
        FillState plan = layout.state;
        FillSample sample;
        // Draw 0 takes the first candidates and draw 1 looks for rectangles; with a budget of 1,
        // draw 0 has to do both.
        const std::uint64_t rectangle_draw = limits.budget >= 2 ? 1 : 0;
        while (const FillRegion* region = select_next_region(layout.regions, plan)) {
            stop.spend();
            if (stop.reason()) return std::nullopt;
            const PatchSolverSettings& settings = settings_for(layout, params, region->index);
            const auto listed = candidate_lists.of(*region, plan, !settings.allow_odd_boundaries);
            const std::vector<FillCandidate>& candidates = *listed;
            if (candidates.empty()) {
                // With no candidates the slot is all that changes in the plan, so marking it is
                // what lets the loop move on to another region.
                plan.slots[region->index].kind = SlotKind::Skipped;
                continue;
            }
            std::optional<std::size_t> chosen;
            if (d == rectangle_draw && !settings.generate_complex_patches) {
                for (std::size_t i = 0; i < candidates.size(); ++i) {
                    if (stop.reason()) return std::nullopt;
                    // build_problems drops boundaries of 65 points or more, so a rectangle that
                    // large would be no use.
                    if (candidates[i].boundary_total >= 65) continue;
                    stop.spend();
                    if (is_rectangle(layout, *region, plan.edge_states, candidates[i], limits.corner_angle)) {
                        chosen = i;
                        break;
                    }
                }
                // Reached when draw 0 is also the rectangle draw and found none. Draw 1 without a
                // rectangle goes on to the random choice below.
                if (!chosen && d == 0) chosen = 0;
            } else if (d == 0) {
                chosen = 0;
            }
            if (!chosen) {
                // Three draws in four stay near the front of the list and the fourth uses all of
                // it. Draw 5 picks among the first 4 candidates; draw 6 would use 16, but with a
                // list of 10 it picks among those 10.
                static constexpr std::size_t ranges[4] = {0, 4, 16, 64};
                std::size_t range = d % 4 == 0 ? candidates.size() : std::min(candidates.size(), ranges[d % 4]);
                chosen = static_cast<std::size_t>(random.index_below(range));
            }
            const FillCandidate& c = candidates[*chosen];
            // The chosen edges are fixed at once, so regions handled later in this draw list their
            // candidates against them.
            plan.edge_states = with_choices(std::move(plan.edge_states), c, 2);
            // Added in 64 bits and capped at the largest 32-bit value, so that a huge sum cannot
            // wrap round and pass for a small deviation.
            sample.deviation_sum = static_cast<std::uint32_t>(
                std::min<std::int64_t>(std::int64_t{sample.deviation_sum} + c.deviation, 0xFFFFFFFFll));
            // Skipped only marks the region as handled in this draw. The search later takes its
            // slots from the layout again and keeps just the edge states and choices.
            plan.slots[region->index].kind = SlotKind::Skipped;
            sample.choices.push_back(c);
        }
        sample.edge_states = plan.edge_states;
        return std::pair{std::move(plan), std::move(sample)};
    }

    // Builds the problems of a plan and the model's input of each; false
    // when there is none. A region the model cannot read has no problem.
    bool build_problems(FillSample& sample, FillModel* model) const {
        bool any = false;
        for (const FillCandidate& c : sample.choices) {
            const FillRegion& region = region_at(layout, c.region);
            const PatchSolverSettings& settings = settings_for(layout, params, c.region);
            std::optional<PatchProblem> problem;
            // Uses the edge states of the finished plan, so choices made later for neighbouring
            // regions are included. Regions of kind 2 get no problem.
            if (region.kind != 2) problem = build_patch_problem(layout, sample.edge_states, region);
            if (problem && problem->boundary.size() >= 65) problem.reset();
            std::unique_ptr<const FillModelInput> input;
            if (problem && model) input = model->read_region({layout, region, sample.edge_states, *problem, settings});
            // Without a model the problem still counts as present, with a null input. The plan
            // then stays scoreable and the search can report that the model is missing.
            if (!problem || (model && !input)) {
                // The null keeps `problems` in step with `choices`.
                sample.problems.push_back(nullptr);
                continue;
            }
            any = true;
            sample.inputs.push_back(std::move(input));
            if (!settings.generate_complex_patches &&
                grid_rectangle_sides(problem->plane_points, limits.corner_angle)) {
                ++sample.rectangle_count;
            }
            sample.problems.push_back(std::make_shared<const PatchProblem>(std::move(*problem)));
        }
        return any;
    }
};

// A drawn plan that was new, with what scoring it gave.
struct ScoredPlan {
    std::uint64_t draw = 0;
    FillSample sample;
    bool scoreable = false;  // at least one region the model read
    // Stays an empty list when the plan is not scored.
    std::expected<std::vector<float>, std::string> predictions = std::vector<float>();
};

struct DrawBatch {
    std::vector<ScoredPlan> plans;
    bool exhausted = false;  // a plan without choices: no later draw can differ
};

// Draws until `wanted` new plans are in hand or the draw limit is reached,
// counting every draw in `draws`. The draws share one random stream, so they
// run one after another.
std::expected<DrawBatch, PatchSolverError> draw_batch(Sampler& sampler, std::set<std::vector<std::uint16_t>>& seen,
                                                      std::uint64_t wanted, std::uint64_t& draws) {
    DrawBatch batch;
    // `draws` belongs to the caller and runs on across batches, so the draw limit holds for the
    // whole search.
    while (batch.plans.size() < wanted && draws < sampler.limits.draws) {
        if (auto reason = sampler.stop.reason()) return std::unexpected(*reason);
        const std::uint64_t d = draws++;
        auto drawn = sampler.draw(d);
        if (!drawn) return std::unexpected(sampler.stop.reason().value_or(PatchSolverError::cancelled()));
        FillSample& sample = drawn->second;
        // A plan without choices skipped every region with the layout's own
        // edge states, so every later draw would skip them too.
        if (sample.choices.empty()) {
            batch.exhausted = true;
            break;
        }
        std::vector<std::uint16_t> key;
        for (const EdgeState& s : sample.edge_states) key.push_back(edge_key(s));
        // `seen` also outlives the batch. A repeated plan costs a draw but is neither scored nor
        // returned.
        if (!seen.insert(std::move(key)).second) continue;
        batch.plans.push_back({.draw = d, .sample = std::move(sample)});
    }
    return batch;
}

// Builds every plan's problems and, where the model can score, its
// predictions, side by side: each plan reads only the layout and its own
// edge states, so the results do not depend on the thread count. The caller
// takes them in draw order.
void score_batch(const Sampler& sampler, FillModel* model, std::vector<ScoredPlan>& plans) {
    // Without a usable model the problems are still built, because the search needs to know
    // whether there was something to score before it reports the model.
    const bool model_ready = model != nullptr && !model->unavailable();
    tbb::parallel_for(std::size_t{0}, plans.size(), [&](std::size_t i) {
        ScoredPlan& plan = plans[i];
        plan.scoreable = sampler.build_problems(plan.sample, model);
        if (!plan.scoreable || !model_ready) return;
        std::vector<const FillModelInput*> present;
        for (const auto& input : plan.sample.inputs) present.push_back(input.get());
        // Called from several threads at once, as is read_region, so a model must allow concurrent
        // calls. The pointers are owned by the plan's sample, which keeps its inputs until the
        // search has taken the predictions.
        plan.predictions = model->predict(present);
    });
}

void model_failure(std::string_view detail) {
    std::fputs(fmt::format("[fill-model] Cannot score candidates; using tree search: {}\n", detail).c_str(), stderr);
}

// The number of scored regions comes first: a plan with 3 of them predicted at 0.2 ranks above one
// with 2 at 0.9. Then the higher prediction wins, then the smaller deviation.
bool sample_better(const FillSample& a, const FillSample& b) {
    if (a.scored_regions != b.scored_regions) return a.scored_regions > b.scored_regions;
    auto pa = total_order_key(a.predicted), pb = total_order_key(b.predicted);
    if (pa != pb) return pa > pb;
    return a.deviation_sum < b.deviation_sum;
}

}  // namespace

std::shared_ptr<const std::vector<FillCandidate>> internal::CandidateLists::of(const FillRegion& region,
                                                                              const FillState& state,
                                                                              bool even_totals) {
    // A list depends on the region, the parity rule and the states of the region's own edges, so
    // plans that differ elsewhere share it. Region 5 with even totals has the number 11, without
    // them 10.
    Key key{region.index * 2 + (even_totals ? 1 : 0), {}};
    for (const EdgeUse& use : region.edges) {
        if (use.edge >= state.edge_states.size()) {
            // An edge outside the state still takes a place in the key, which keeps the later
            // entries in line with the region's edges.
            key.second.push_back(~0u);
            continue;
        }
        const EdgeState& s = state.edge_states[use.edge];
        key.second.push_back(std::uint32_t{s.status} << 16 | std::uint32_t{s.interior_points} << 8 | s.variant);
    }
    if (auto it = lists_.find(key); it != lists_.end()) return it->second;
    std::vector<FillCandidate> found;
    // A region that cannot be filled gets an empty list, which is kept like the others.
    if (region_can_be_filled(region, state)) found = enumerate_fill_candidates(region, state, limit_, even_totals, cancel_);
    auto list = std::make_shared<const std::vector<FillCandidate>>(std::move(found));
    // A cancelled enumeration may have stopped early, so its list is returned but not kept for
    // later calls.
    if (!cancel_.load(std::memory_order_relaxed)) lists_.emplace(std::move(key), list);
    return list;
}

std::expected<SearchOutcome, PatchSolverError> fill_candidate_search(PatchLayout& layout, const PatchSolverFn& solve,
                                                                     FillModel* model,
                                                                     const PatchInferenceParams& params,
                                                                     const SearchStop& stop) {
    const auto started = std::chrono::steady_clock::now();
    const CancelFlag& cancel = stop.cancel_flag();
    // Has to come before the sampler is made, since limits_of reads the subdivisions.
    if (!layout.state.subdivisions) return SearchOutcome::NotFilled;
    Sampler sampler{layout, params, stop, cancel, limits_of(layout, params)};
    const Limits& limits = sampler.limits;
    std::vector<FillSample> samples;
    std::set<std::vector<std::uint16_t>> seen;
    std::uint64_t draws = 0;
    bool drawing = true;
    while (drawing && draws < limits.draws) {
        // Asks only for the plans still missing. If 8 are wanted and 3 of the first batch cannot
        // be scored, the next batch wants 3.
        auto batch = draw_batch(sampler, seen, limits.plans - samples.size(), draws);
        if (!batch) return std::unexpected(batch.error());
        drawing = !batch->exhausted;
        score_batch(sampler, model, batch->plans);
        for (ScoredPlan& plan : batch->plans) {
            // Such a plan is passed over without spending, and another round of draws may replace
            // it.
            if (!plan.scoreable) continue;
            if (model == nullptr || model->unavailable()) {
                std::string text = model == nullptr ? "fill model not loaded" : *model->unavailable();
                model_failure(fmt::format("Some(Message(\"{}\"))", text));
                return SearchOutcome::NotFilled;
            }
            // Counted in draw order, so the budget runs out at the same plan
            // whatever the predictions made ahead.
            stop.spend(plan.sample.inputs.size());
            if (auto reason = stop.reason()) return std::unexpected(*reason);
            auto& predictions = plan.predictions;
            // The ranking later matches predictions to problems by position, so a wrong count ends
            // the search instead of shifting them.
            if (!predictions || predictions->size() != plan.sample.inputs.size()) {
                model_failure(fmt::format("Some({})", predictions ? "\"prediction count\"" : predictions.error()));
                return SearchOutcome::NotFilled;
            }
            // One NaN or infinite prediction gives up the whole search, not just this plan.
            if (!std::all_of(predictions->begin(), predictions->end(), [](float p) { return std::isfinite(p); })) {
                model_failure("None");
                return SearchOutcome::NotFilled;
            }
            FillSample& sample = plan.sample;
            sample.predictions = std::move(*predictions);
            sample.inputs.clear();
            sample.scored_regions = sample.predictions.size();
            float lo = sample.predictions[0], sum = 0.0f;
            for (float p : sample.predictions) lo = std::fmin(lo, p), sum += p;
            // Halfway between the worst region and the mean, so one poor region weighs on the
            // plan: 0.9, 0.6 and 0.3 give 0.45.
            sample.predicted = 0.5f * (lo + sum / static_cast<float>(sample.predictions.size()));
            samples.push_back(std::move(sample));
            if (samples.size() >= limits.plans) {
                // The draws after this one were made ahead and are not counted.
                draws = plan.draw + 1;
                drawing = false;
                break;
            }
        }
    }
    if (samples.empty()) {
        std::fputs("[fill-model] No scoreable sampling candidates; using tree search\n", stderr);
        return SearchOutcome::NotFilled;
    }

    // A stable sort keeps equal plans in draw order, so the shortlist is repeatable.
    std::stable_sort(samples.begin(), samples.end(), sample_better);
    std::size_t richest = 0;
    for (std::size_t i = 0; i < samples.size() && samples[i].scored_regions == samples[0].scored_regions; ++i) {
        // Only plans that score as many regions as the leader compete, and a tie in rectangles
        // goes to the better ranked one.
        if (samples[i].rectangle_count > samples[richest].rectangle_count) richest = i;
    }
    if (richest >= limits.shortlist && samples[richest].rectangle_count != 0) {
        // Gives the plan with most rectangles the last place on the shortlist. With 4 places and
        // that plan at index 9, it moves to index 3 and the plan there drops out.
        std::swap(samples[richest], samples[limits.shortlist - 1]);
    }
    const std::size_t recorded = samples.size();
    if (samples.size() > limits.shortlist) samples.resize(limits.shortlist);
    const auto scored_at = std::chrono::steady_clock::now();

    // Every region the shortlist fills, with the edge states around it, is
    // solved once, all of them side by side before the plans are ranked.
    using SolveKey = std::pair<std::uint64_t, std::vector<std::uint16_t>>;
    // Plans that agree on a region and the edges around it get the same key and so share one
    // solve, however much they differ elsewhere.
    auto solve_key = [&](const FillSample& sample, std::uint64_t region) {
        std::vector<std::uint16_t> keys;
        for (const EdgeUse& use : region_at(layout, region).edges) keys.push_back(edge_key(sample.edge_states[use.edge]));
        return SolveKey{region, std::move(keys)};
    };
    std::map<SolveKey, SharedSolution> solved_cache;
    struct Pending {
        const PatchProblem* problem;
        std::uint64_t region;
        // Points into `solved_cache`. A std::map does not move its elements on insertion, so the
        // address stays valid while more keys are added.
        SharedSolution* solution;
    };
    std::vector<Pending> pending;
    for (const FillSample& sample : samples)
        for (std::size_t i = 0; i < sample.choices.size(); ++i) {
            if (!sample.problems[i]) continue;
            const std::uint64_t region = sample.choices[i].region;
            auto [it, fresh] = solved_cache.try_emplace(solve_key(sample, region));
            if (fresh) pending.push_back({sample.problems[i].get(), region, &it->second});
        }
    // All solves are paid for before the first one starts, so a spent budget ends the search here.
    stop.spend(pending.size());
    if (auto reason = stop.reason()) return std::unexpected(*reason);
    tbb::parallel_for(std::size_t{0}, pending.size(), [&](std::size_t k) {
        const Pending& p = pending[k];
        auto s = solve(*p.problem, settings_for(layout, params, p.region), cancel);
        // A failed solve or a score or cost that is not finite leaves the entry null, which the
        // ranking reads as unsolved. Tasks write to different entries and none changes the map
        // itself, so no lock is needed.
        if (s && std::isfinite(s->score) && std::isfinite(s->cost))
            *p.solution = std::make_shared<const PatchSolution>(std::move(*s));
    });
    // Checked again because a stop during the solves may have left some of them undone, and the
    // ranking would take those for failures.
    if (auto reason = stop.reason()) return std::unexpected(*reason);
    const std::uint64_t patch_solves = pending.size();
    std::optional<FillState> best_state;
    std::uint64_t best_solved = 0;
    float best_quality = 0.0f, best_cost = 0.0f;
    std::uint32_t best_deviation = 0;
    for (std::size_t rank = 0; rank < samples.size(); ++rank) {
        if (auto reason = stop.reason()) return std::unexpected(*reason);
        const FillSample& sample = samples[rank];
        FillState state = layout.state;
        state.edge_states = sample.edge_states;
        for (auto& slot : state.slots) {
            // Regions this plan has no patch for must not stay undecided in the final state. Slots
            // of another kind keep what the layout had.
            if (slot.kind == SlotKind::Undecided) slot.kind = SlotKind::Skipped;
        }
        std::uint64_t solved = 0;
        float score_sum = 0.0f, cost_sum = 0.0f, min_score = 0.0f, min_prediction = 0.0f, prediction_sum = 0.0f;
        std::size_t next_prediction = 0;
        for (std::size_t i = 0; i < sample.choices.size(); ++i) {
            if (!sample.problems[i]) continue;
            TV_ASSERT_MSG(next_prediction < sample.predictions.size(), "Prediction for each valid face");
            // Taken before the solve is looked up, so a region that failed to solve still uses up
            // its prediction and the next one stays matched.
            float prediction = sample.predictions[next_prediction++];
            const std::uint64_t region = sample.choices[i].region;
            const auto it = solved_cache.find(solve_key(sample, region));
            if (!it->second) {
                state.slots[region].kind = SlotKind::Skipped;
                continue;
            }
            state.slots[region] = {SlotKind::Filled, it->second, sample.problems[i]};
            // The first solved region sets the minimum; starting from 0 would hide that all scores
            // are higher.
            min_score = solved == 0 ? it->second->score : std::fmin(min_score, it->second->score);
            min_prediction = solved == 0 ? prediction : std::fmin(min_prediction, prediction);
            ++solved;
            score_sum += it->second->score;
            cost_sum += it->second->cost;
            prediction_sum += prediction;
        }
        float quality = 0.0f;
        if (solved > 0) {
            float s = static_cast<float>(solved);
            // The same blend as `predicted`, now from the real scores and over the solved regions
            // only.
            quality = 0.5f * (score_sum / s + min_score);
            float predicted_solved = 0.5f * (prediction_sum / s + min_prediction);
            std::fputs(fmt::format("[fill-model] rank={} predicted={:.4f} solved={}/{} predicted_solved={:.4f} "
                                   "actual_quality={:.4f}\n",
                                   rank + 1, sample.predicted, solved, sample.scored_regions, predicted_solved, quality)
                           .c_str(),
                       stdout);
        } else {
            cost_sum = 0.0f;
            std::fputs(fmt::format("[fill-model] rank={} predicted={:.4f} solved=0/{} predicted_solved=unknown "
                                   "actual_quality=unknown\n",
                                   rank + 1, sample.predicted, sample.scored_regions)
                           .c_str(),
                       stdout);
        }
        // More solved regions win first, then quality, then lower cost, then smaller deviation.
        // The comparisons are strict, so a full tie stays with the plan that was predicted better.
        bool better =
            !best_state || solved > best_solved ||
            (solved == best_solved &&
             (total_order_key(quality) > total_order_key(best_quality) ||
              (quality == best_quality && (total_order_key(cost_sum) < total_order_key(best_cost) ||
                                           (cost_sum == best_cost && sample.deviation_sum < best_deviation)))));
        if (better) {
            best_state = std::move(state);
            best_solved = solved;
            best_quality = quality;
            best_cost = cost_sum;
            best_deviation = sample.deviation_sum;
        }
    }
    // The first plan is accepted even with nothing solved, so having a best state does not yet
    // mean that there is a patch.
    if (!best_state || best_solved == 0) {
        std::fputs("[fill-model] Shortlist produced no patches; using tree search\n", stderr);
        return SearchOutcome::NotFilled;
    }
    // The only change made to the layout.
    layout.state = std::move(*best_state);
    auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    const auto now = std::chrono::steady_clock::now();
    // `scoring_ms` runs from the start until the shortlist is cut, so it includes drawing the
    // plans and building their problems.
    std::fputs(fmt::format("[fill-model] candidates={}/{} draws={} shortlisted={} patch_solves={} scoring_ms={:.1f} "
                           "total_ms={:.1f}\n",
                           recorded, limits.budget, draws, samples.size(), patch_solves, ms(scored_at - started),
                           ms(now - started))
                   .c_str(),
               stdout);
    return SearchOutcome::Filled;
}

}  // namespace tv::solver
