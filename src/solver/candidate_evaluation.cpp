// Evaluating one list of placements: map them, evaluate every mapped
// patch (both stages on the pool for long lists, results gathered in input
// order so any thread count gives the same outcome), and pick the best
// valid fill in up to three tries.

#include <algorithm>
#include <cmath>
#include <cstring>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "base/assert.h"
#include "solver/internal/float_order.h"
#include "solver/internal/vec_math.h"
#include "solver/patch_solver.h"

namespace tv::solver {

using base::Vec2;

namespace {

constexpr std::size_t kMappingChunk = 8;
constexpr std::size_t kSerialMappings = 15;
constexpr std::size_t kEvaluationGrain = 4;
constexpr std::uint64_t kRetryIterations = 200;

bool cancelled(const CancelFlag& cancel) { return cancel.load(std::memory_order_relaxed); }

std::vector<MappedPatch> map_all(std::span<const BoundaryPoint> points, std::span<const PatchMapping> mappings,
                                 const PatchSolverSettings& settings) {
    auto map_range = [&](std::size_t begin, std::size_t end) {
        MappingScratch scratch;
        std::vector<MappedPatch> out;
        for (std::size_t i = begin; i < end; ++i) {
            auto mapped = map_patch(mappings[i], points, settings, scratch);
            std::move(mapped.begin(), mapped.end(), std::back_inserter(out));
        }
        return out;
    };
    if (mappings.size() <= kSerialMappings) return map_range(0, mappings.size());
    const std::size_t chunks = (mappings.size() + kMappingChunk - 1) / kMappingChunk;
    std::vector<std::vector<MappedPatch>> parts(chunks);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
        parts[c] = map_range(c * kMappingChunk, std::min(mappings.size(), (c + 1) * kMappingChunk));
    });
    std::vector<MappedPatch> out;
    for (auto& part : parts) std::move(part.begin(), part.end(), std::back_inserter(out));
    return out;
}

// Runs `body(i)` for every mapped patch: on the calling thread for a few,
// otherwise on the pool in contiguous pieces of at least four.
template <class Body>
void for_each_mapped(std::size_t count, const Body& body) {
    if (count <= kEvaluationGrain) {
        for (std::size_t i = 0; i < count; ++i) body(i);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, kEvaluationGrain),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t i = r.begin(); i != r.end(); ++i) body(i);
                      });
}

std::vector<PatchEvaluation> evaluate_all(std::vector<MappedPatch>& mapped, const PatchSolverSettings& settings,
                                          const CancelFlag& cancel, bool alternative, float cos_max) {
    std::vector<PatchEvaluation> results(mapped.size());
    for_each_mapped(mapped.size(), [&](std::size_t i) {
        results[i] = evaluate_mapped_patch(std::move(mapped[i]), settings, cancel, alternative, cos_max);
    });
    return results;
}

std::vector<PatchSelection> select_all(const std::vector<MappedPatch>& mapped, const PatchSolverSettings& settings,
                                       const CancelFlag& cancel) {
    std::vector<PatchSelection> results(mapped.size());
    for_each_mapped(mapped.size(),
                    [&](std::size_t i) { results[i] = select_evaluated_patches(mapped[i], settings, cancel); });
    return results;
}

bool corner_opens_too_far(Vec2 p, Vec2 u, Vec2 v, float cos_max) {
    const Vec2 a = u - p, b = v - p;
    return internal::dot2(a, b) < cos_max * std::sqrt(internal::dot2(a, a) * internal::dot2(b, b));
}

// An evaluated patch and, while it has none, the mapped patch whose
// boundary it takes when it is built: selection leaves the boundary out,
// since most patches are never built.
struct PendingPatch {
    EvaluatedPatch patch;
    const MappedPatch* source = nullptr;

    EvaluatedPatch take() {
        if (source) patch.boundary = source->boundary;
        return std::move(patch);
    }
};

// The second try's order of leftovers: lower cost, then lower layout energy.
bool cheaper_leftover(const EvaluatedPatch& a, const EvaluatedPatch& b) {
    auto ka = internal::total_order_key(a.cost), kb = internal::total_order_key(b.cost);
    if (ka != kb) return ka < kb;
    return internal::total_order_key(a.layout_energy) < internal::total_order_key(b.layout_energy);
}

std::optional<ScoredFill> relax_again(ScoredFill scored, const PatchSolverSettings& settings, const CancelFlag& cancel,
                                      bool alternative, float cos_max) {
    PatchFill& fill = scored.fill;
    if (cancelled(cancel) || !fill.interior_adjacency || fill.interior_adjacency->interior_vertices.empty()) {
        return std::nullopt;
    }
    auto points = std::make_shared<std::vector<Vec2>>(*fill.layout_points);
    relax_interior_points(*points, *fill.interior_adjacency, kRetryIterations, cancel, settings.layout_factor);
    fill.layout_points = std::move(points);
    if (cancelled(cancel) || !quad_corners_within_angle(alternative, cos_max, fill)) return std::nullopt;
    if (!fill_layout_is_valid(scored)) return std::nullopt;
    return score_fill_candidate(std::move(fill), settings.fill_scorer);
}

PatchSolution make_solution(const ScoredFill& chosen) {
    const PatchFill& fill = chosen.fill;
    const auto& points = *fill.layout_points;
    TV_ASSERT(fill.vertex_records->size() >= points.size());
    PatchSolution solution{.corners = *fill.corners,
                           .sizes = *fill.face_sizes,
                           .score = chosen.score,
                           .cost = fill.patch.cost};
    for (std::size_t i = 0; i < points.size(); ++i) {
        VertexSource source = (*fill.vertex_records)[i].source;
        if (source.kind == SourceKind::Fresh) {
            std::memcpy(&source.a, &points[i].x, 4);
            std::memcpy(&source.b, &points[i].y, 4);
        }
        solution.vertices.push_back(source);
    }
    return solution;
}

// The stated rule's score, which needs only the patch's pattern cost and
// layout energy: none when the cost is not a number.
std::optional<float> stated_score(const EvaluatedPatch& patch) {
    const float cost = patch.cost, energy = patch.layout_energy;
    if (std::isnan(cost)) return std::nullopt;
    // The energy term stays below 1e-4, under the least step between two
    // pattern costs, so it only orders fills of equal cost.
    const float energy_term = std::isnan(energy) ? 1e-4f : 1e-4f * (energy / (1.0f + energy));
    return 1.0f / (1.0f + cost) - (std::isinf(energy) ? 1e-4f : energy_term);
}

// The first try under the stated rule. There a fill's score is known
// before it is built, so the patches are ranked first and then built in
// rank order, a batch at a time, until a group of equal scores holds a
// valid fill: the same fill pick_best_fill would take from all of them,
// at the price of building a few instead of every one. When none is
// valid, every patch has been built and `rest` holds the fills in the
// order pick_best_fill leaves them. With `rescore`, the valid fills among
// the rule's first settings.rescored_fills are ranked by it instead, and
// the rule goes on only when none of them is valid.
std::optional<ScoredFill> first_valid_in_rank_order(std::vector<PendingPatch>& patches,
                                                    const PatchSolverSettings& settings, const CancelFlag& cancel,
                                                    bool alternative, float cos_max, std::vector<ScoredFill>& rest,
                                                    const FillScoreFn& rescore) {
    struct Ranked {
        std::int32_t key;  // total order of the score
        std::size_t patch;
    };
    std::vector<Ranked> ranked;
    for (std::size_t i = 0; i < patches.size(); ++i) {
        if (auto score = stated_score(patches[i].patch)) ranked.push_back({internal::total_order_key(*score), i});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.key > b.key; });

    std::vector<std::optional<ScoredFill>> built(ranked.size());
    std::size_t ready = 0;
    const auto batch = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    auto build_until = [&](std::size_t end) {
        end = std::min(ranked.size(), std::max(end, ready + batch));
        tbb::parallel_for(ready, end, [&](std::size_t i) {
            built[i] = score_evaluated_patch(patches[ranked[i].patch].take(), settings, cancel, alternative, cos_max);
        });
        ready = end;
    };
    if (rescore) {
        const std::size_t top = std::min<std::size_t>(ranked.size(), settings.rescored_fills);
        if (top > ready) build_until(top);
        // Checked and scored side by side: a scorer's pass costs more than
        // building the fill.
        std::vector<std::optional<ScoredFill>> scored(top);
        tbb::parallel_for(std::size_t{0}, top, [&](std::size_t i) {
            if (built[i] && fill_layout_is_valid(*built[i])) scored[i] = score_fill_candidate(built[i]->fill, rescore);
        });
        std::vector<ScoredFill> rescored;
        for (auto& fill : scored) {
            if (fill) rescored.push_back(std::move(*fill));
        }
        if (auto best = pick_best_fill(rescored)) return best;
    }
    for (std::size_t begin = 0; begin < ranked.size();) {
        std::size_t end = begin + 1;
        while (end < ranked.size() && ranked[end].key == ranked[begin].key) ++end;
        if (end > ready) build_until(end);
        std::vector<ScoredFill> group;
        for (std::size_t i = begin; i < end; ++i) {
            if (built[i]) group.push_back(std::move(*built[i]));
        }
        if (auto best = pick_best_fill(group)) return best;
        std::move(group.begin(), group.end(), std::back_inserter(rest));
        begin = end;
    }
    return std::nullopt;
}

std::uint32_t count_triangles(const PatchFill& fill) {
    return static_cast<std::uint32_t>(std::ranges::count(*fill.face_sizes, std::uint8_t{3}));
}

}  // namespace

std::optional<ScoredFill> score_fill_candidate(PatchFill fill, const FillScoreFn& scorer) {
    if (!fill.layout_points || !fill.face_sizes) return std::nullopt;
    if (scorer) {
        const std::optional<float> learned = scorer(fill);
        if (!learned) return std::nullopt;
        const std::uint32_t triangles = count_triangles(fill);
        return ScoredFill{std::move(fill), *learned, triangles};
    }
    const std::optional<float> score = stated_score(fill.patch);
    if (!score) return std::nullopt;
    const std::uint32_t triangles = count_triangles(fill);
    return ScoredFill{std::move(fill), *score, triangles};
}

std::optional<ScoredFill> score_evaluated_patch(EvaluatedPatch patch, const PatchSolverSettings& settings,
                                                const CancelFlag& cancel, bool alternative, float cos_max) {
    if (cancelled(cancel)) return std::nullopt;
    auto built = build_fill(std::move(patch));
    if (!built) return std::nullopt;
    auto laid_out = relax_fill_layout(std::move(*built), settings.layout_iterations, cancel, settings.layout_factor);
    if (!laid_out || cancelled(cancel)) return std::nullopt;
    auto scored = score_fill_candidate(std::move(*laid_out), settings.fill_scorer);
    if (!scored || !quad_corners_within_angle(alternative, cos_max, scored->fill)) return std::nullopt;
    return scored;
}

bool quad_corners_within_angle(bool alternative, float cos_max, const PatchFill& fill) {
    if (!alternative || !fill.face_sizes || fill.face_sizes->empty()) return true;
    const auto& points = *fill.layout_points;
    const auto& corners = *fill.corners;
    std::size_t at = 0;
    for (std::uint8_t size : *fill.face_sizes) {
        if (size == 4) {
            TV_ASSERT(at + 4 <= corners.size());
            const Vec2 q[4] = {points[corners[at]], points[corners[at + 1]], points[corners[at + 2]],
                               points[corners[at + 3]]};
            for (int k = 0; k < 4; ++k) {
                if (corner_opens_too_far(q[k], q[(k + 3) % 4], q[(k + 1) % 4], cos_max)) return false;
            }
        }
        at += size;
    }
    return true;
}

std::optional<ScoredFill> pick_best_fill(std::vector<ScoredFill>& fills) {
    std::stable_sort(fills.begin(), fills.end(), [](const ScoredFill& a, const ScoredFill& b) {
        auto ka = internal::total_order_key(a.score), kb = internal::total_order_key(b.score);
        if (ka != kb) return ka > kb;
        return a.triangle_count < b.triangle_count;
    });
    for (std::size_t i = 0; i < fills.size(); ++i) {
        if (!fill_layout_is_valid(fills[i])) continue;
        ScoredFill chosen = std::move(fills[i]);
        fills.clear();
        return chosen;
    }
    return std::nullopt;
}

namespace {

using SolveResult = std::expected<PatchSolution, PatchSolverError>;

// The second and third tries, once the first gave no valid fill: the four
// cheapest leftovers, then every fill relaxed again.
SolveResult later_tries(std::vector<ScoredFill>& fills, std::vector<PendingPatch>& leftovers,
                        const PatchSolverSettings& settings, const CancelFlag& cancel, bool alternative,
                        float cos_max) {
    using Error = PatchSolverError;
    std::stable_sort(leftovers.begin(), leftovers.end(),
                     [](const PendingPatch& a, const PendingPatch& b) { return cheaper_leftover(a.patch, b.patch); });
    std::vector<ScoredFill> second;
    for (std::size_t i = 0; i < std::min<std::size_t>(4, leftovers.size()); ++i) {
        if (auto f = score_evaluated_patch(leftovers[i].take(), settings, cancel, alternative, cos_max)) {
            second.push_back(std::move(*f));
        }
    }
    if (cancelled(cancel)) return std::unexpected(Error::cancelled());
    if (auto best = pick_best_fill(second)) return make_solution(*best);
    std::move(second.begin(), second.end(), std::back_inserter(fills));

    std::vector<std::optional<ScoredFill>> third(fills.size());
    tbb::parallel_for(std::size_t{0}, fills.size(), [&](std::size_t i) {
        third[i] = relax_again(std::move(fills[i]), settings, cancel, alternative, cos_max);
    });
    std::vector<ScoredFill> retried;
    for (auto& f : third) {
        if (f) retried.push_back(std::move(*f));
    }
    if (cancelled(cancel)) return std::unexpected(Error::cancelled());
    if (auto best = pick_best_fill(retried)) return make_solution(*best);
    return std::unexpected(Error::from_patch(PatchError::InvalidatedBestSolution));
}

// Every kept patch built and ranked by the scorer.
SolveResult evaluate_by_scorer(std::vector<MappedPatch>& mapped, const PatchSolverSettings& settings,
                               const CancelFlag& cancel, bool alternative, float cos_max) {
    std::vector<ScoredFill> fills;
    std::vector<PendingPatch> leftovers;
    std::vector<PatchEvaluation> evaluations = evaluate_all(mapped, settings, cancel, alternative, cos_max);
    for (PatchEvaluation& e : evaluations) {
        std::move(e.fills.begin(), e.fills.end(), std::back_inserter(fills));
        for (EvaluatedPatch& leftover : e.leftovers) leftovers.push_back({std::move(leftover), nullptr});
    }
    if (cancelled(cancel)) return std::unexpected(PatchSolverError::cancelled());
    if (auto best = pick_best_fill(fills)) return make_solution(*best);
    return later_tries(fills, leftovers, settings, cancel, alternative, cos_max);
}

// Patches ranked by the rule before they are built, built in that order;
// `rescore` (may be empty) reorders the rule's first fills.
SolveResult evaluate_by_rule(std::vector<MappedPatch>& mapped, const PatchSolverSettings& settings,
                             const CancelFlag& cancel, bool alternative, float cos_max, const FillScoreFn& rescore) {
    std::vector<ScoredFill> fills;
    std::vector<PendingPatch> leftovers;
    std::vector<PatchSelection> selections = select_all(mapped, settings, cancel);
    std::vector<PendingPatch> kept;
    for (std::size_t i = 0; i < selections.size(); ++i) {
        for (EvaluatedPatch& patch : selections[i].kept) kept.push_back({std::move(patch), &mapped[i]});
        for (EvaluatedPatch& patch : selections[i].leftovers) leftovers.push_back({std::move(patch), &mapped[i]});
    }
    if (cancelled(cancel)) return std::unexpected(PatchSolverError::cancelled());
    auto best = first_valid_in_rank_order(kept, settings, cancel, alternative, cos_max, fills, rescore);
    if (cancelled(cancel)) return std::unexpected(PatchSolverError::cancelled());
    if (best) return make_solution(*best);
    return later_tries(fills, leftovers, settings, cancel, alternative, cos_max);
}

}  // namespace

std::expected<PatchSolution, PatchSolverError> evaluate_patch_mappings(std::span<const BoundaryPoint> points,
                                                                       std::span<const PatchMapping> mappings,
                                                                       const PatchSolverSettings& settings,
                                                                       const CancelFlag& cancel, bool alternative) {
    using Error = PatchSolverError;
    if (mappings.empty()) return std::unexpected(Error::from_patch(PatchError::EmptySearch));
    std::vector<MappedPatch> mapped = map_all(points, mappings, settings);
    if (cancelled(cancel)) return std::unexpected(Error::cancelled());
    if (mapped.empty()) return std::unexpected(Error::from_patch(PatchError::EmptyMapping));
    const float cos_max = std::cos(settings.max_quad_angle);
    if (!settings.fill_scorer) return evaluate_by_rule(mapped, settings, cancel, alternative, cos_max, {});
    if (settings.rescored_fills == 0) return evaluate_by_scorer(mapped, settings, cancel, alternative, cos_max);
    // The scorer only reorders the rule's first fills: everything else,
    // the later tries included, runs under the rule.
    PatchSolverSettings rule = settings;
    rule.fill_scorer = {};
    return evaluate_by_rule(mapped, rule, cancel, alternative, cos_max, settings.fill_scorer);
}

}  // namespace tv::solver
