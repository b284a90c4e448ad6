// Evaluating one list of placements: map them, evaluate every mapped
// patch (both stages on the pool for long lists, results gathered in input
// order so any thread count gives the same outcome), and pick the best
// valid fill in up to three tries.

#include <algorithm>
#include <cmath>
#include <cstring>

#include <tbb/parallel_for.h>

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

std::vector<PatchEvaluation> evaluate_all(std::vector<MappedPatch>& mapped, const PatchSolverSettings& settings,
                                          const CancelFlag& cancel, bool alternative, float cos_max) {
    std::vector<PatchEvaluation> results(mapped.size());
    auto evaluate = [&](std::size_t i) {
        results[i] = evaluate_mapped_patch(std::move(mapped[i]), settings, cancel, alternative, cos_max);
    };
    if (mapped.size() <= kEvaluationGrain) {
        for (std::size_t i = 0; i < mapped.size(); ++i) evaluate(i);
    } else {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, mapped.size(), kEvaluationGrain),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              for (std::size_t i = r.begin(); i != r.end(); ++i) evaluate(i);
                          });
    }
    return results;
}

bool corner_opens_too_far(Vec2 p, Vec2 u, Vec2 v, float cos_max) {
    const Vec2 a = u - p, b = v - p;
    return internal::dot2(a, b) < cos_max * std::sqrt(internal::dot2(a, a) * internal::dot2(b, b));
}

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
    const float cost = fill.patch.cost, energy = fill.patch.layout_energy;
    if (std::isnan(cost)) return std::nullopt;
    // The energy term stays below 1e-4, under the least step between two
    // pattern costs, so it only orders fills of equal cost.
    const float energy_term = std::isnan(energy) ? 1e-4f : 1e-4f * (energy / (1.0f + energy));
    const float score = 1.0f / (1.0f + cost) - (std::isinf(energy) ? 1e-4f : energy_term);
    const std::uint32_t triangles = count_triangles(fill);
    return ScoredFill{std::move(fill), score, triangles};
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
    std::vector<PatchEvaluation> evaluations = evaluate_all(mapped, settings, cancel, alternative, cos_max);

    std::vector<ScoredFill> fills;
    std::vector<EvaluatedPatch> leftovers;
    for (PatchEvaluation& e : evaluations) {
        std::move(e.fills.begin(), e.fills.end(), std::back_inserter(fills));
        std::move(e.leftovers.begin(), e.leftovers.end(), std::back_inserter(leftovers));
    }
    if (cancelled(cancel)) return std::unexpected(Error::cancelled());
    if (auto best = pick_best_fill(fills)) return make_solution(*best);

    std::stable_sort(leftovers.begin(), leftovers.end(), cheaper_leftover);
    std::vector<ScoredFill> second;
    for (std::size_t i = 0; i < std::min<std::size_t>(4, leftovers.size()); ++i) {
        if (auto f = score_evaluated_patch(std::move(leftovers[i]), settings, cancel, alternative, cos_max)) {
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

}  // namespace tv::solver
