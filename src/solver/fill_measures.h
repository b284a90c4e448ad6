#pragma once

// Measures of a patch solver's fill, as the patch solver benchmark, the
// template selection and the fill scorer's training read them: the mean
// scaled Jacobian of the quad corners (1 for squares, 0 for a degenerate
// corner), the quad share, the interior valences, and a score against a
// reference fill of the same loop. Problems are made from bare outlines.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "base/vec.h"
#include "solver/patch_solver.h"
#include "solver/patch_types.h"

namespace tv::solver {

// Any closed polyline as a boundary problem, scaled into the unit square.
// Point i has the source (PathPoint, i, 0).
PatchProblem problem_from_points(std::vector<base::Vec2> points);

// The plane position of every vertex of a solution: boundary vertices at
// their boundary point (sources (PathPoint, i, 0)), fresh ones at their
// payload.
std::vector<base::Vec2> solution_positions(const PatchProblem& problem, const PatchSolution& solution);

// The mean scaled Jacobian of the quad corners times the share of faces
// that are quads.
inline float fill_quality(const PatchProblem& problem, const PatchSolution& solution) {
    const std::vector<base::Vec2> at = solution_positions(problem, solution);
    float jacobian = 0.0f;
    std::size_t quad_corners = 0, quads = 0, offset = 0;
    for (std::uint8_t size : solution.sizes) {
        if (size == 4) {
            ++quads;
            for (std::size_t k = 0; k < 4; ++k) {
                const base::Vec2 c = at[solution.corners[offset + k]];
                const base::Vec2 u = at[solution.corners[offset + (k + 1) % 4]] - c;
                const base::Vec2 v = at[solution.corners[offset + (k + 3) % 4]] - c;
                const float lengths = std::sqrt((u.x * u.x + u.y * u.y) * (v.x * v.x + v.y * v.y));
                jacobian += lengths > 0.0f ? std::fmin(std::fabs(u.x * v.y - u.y * v.x) / lengths, 1.0f) : 0.0f;
                ++quad_corners;
            }
        }
        offset += size;
    }
    if (solution.sizes.empty() || quad_corners == 0) return 0.0f;
    return jacobian / static_cast<float>(quad_corners) * static_cast<float>(quads) /
           static_cast<float>(solution.sizes.size());
}

// What a fill is judged by against a reference fill of the same loop.
struct FillMeasures {
    std::uint32_t faces = 0;
    std::uint32_t triangles = 0;
    float mean_jacobian = 0.0f;              // mean scaled Jacobian over quad corners
    float min_jacobian = 0.0f;               // least over quad corners
    std::array<std::uint32_t, 8> valence{};  // interior vertices by edge count (7 = 7 or more)
};

inline float corner_jacobian(base::Vec2 c, base::Vec2 next, base::Vec2 previous) {
    const base::Vec2 u = next - c, v = previous - c;
    const float lengths = std::sqrt((u.x * u.x + u.y * u.y) * (v.x * v.x + v.y * v.y));
    // Unsigned, as the solver's fills may wind either way (validity has
    // checked that every face winds alike).
    return lengths > 0.0f ? std::fmin(std::fabs(u.x * v.y - u.y * v.x) / lengths, 1.0f) : 0.0f;
}

inline FillMeasures measure_fill(std::span<const base::Vec2> at, std::span<const std::uint8_t> corners,
                                 std::span<const std::uint8_t> sizes, const std::vector<bool>& on_boundary) {
    FillMeasures m;
    m.faces = static_cast<std::uint32_t>(sizes.size());
    std::vector<std::vector<std::uint8_t>> neighbours(at.size());
    float sum = 0.0f, least = 1.0f;
    std::size_t quad_corners = 0, offset = 0;
    for (std::uint8_t size : sizes) {
        if (size == 3) ++m.triangles;
        for (std::size_t k = 0; k < size; ++k) {
            const std::uint8_t a = corners[offset + k], b = corners[offset + (k + 1) % size];
            neighbours[a].push_back(b);
            neighbours[b].push_back(a);
            if (size != 4) continue;
            const float j = corner_jacobian(at[a], at[b], at[corners[offset + (k + 3) % 4]]);
            sum += j;
            least = std::min(least, j);
            ++quad_corners;
        }
        offset += size;
    }
    m.mean_jacobian = quad_corners ? sum / static_cast<float>(quad_corners) : 0.0f;
    m.min_jacobian = quad_corners ? least : 0.0f;
    for (std::size_t v = 0; v < at.size(); ++v) {
        if (on_boundary[v] || neighbours[v].empty()) continue;
        std::ranges::sort(neighbours[v]);
        const auto distinct = std::ranges::unique(neighbours[v]);
        const auto count = static_cast<std::size_t>(distinct.begin() - neighbours[v].begin());
        ++m.valence[std::min<std::size_t>(count, 7)];
    }
    return m;
}


// The measures of a solution's fill: boundary vertices are those that sit
// on the problem's points, interior ones are fresh.
inline FillMeasures solution_measures(const PatchProblem& problem, const PatchSolution& solution) {
    const std::vector<base::Vec2> at = solution_positions(problem, solution);
    std::vector<bool> on_boundary(at.size());
    for (std::size_t v = 0; v < at.size(); ++v) on_boundary[v] = solution.vertices[v].kind != SourceKind::Fresh;
    return measure_fill(at, solution.corners, solution.sizes, on_boundary);
}

// The fill scorer's training target (tools/ml/fill_score/dataset.py): 1 for
// a fill with the reference's singularities and face count and square
// quads, falling with singularity differences, triangles, skew and
// |ln(F / F_ref)|; 0 without a fill.
inline double quality_against(const FillMeasures& m, const FillMeasures& reference) {
    if (m.faces == 0 || reference.faces == 0) return 0.0;
    double singular = 0.0;
    for (std::size_t k = 0; k < m.valence.size(); ++k) {
        if (k != 4) singular += std::abs(static_cast<double>(m.valence[k]) - static_cast<double>(reference.valence[k]));
    }
    const double penalty = 0.5 * singular + 0.5 * m.triangles + 2.0 * (1.0 - m.mean_jacobian) +
                           std::abs(std::log(static_cast<double>(m.faces) / static_cast<double>(reference.faces)));
    return std::exp(-penalty);
}

}  // namespace tv::solver
