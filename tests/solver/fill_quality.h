#pragma once

// The fill quality that the patch solver benchmark and the template
// selection report: the mean scaled Jacobian of the quad corners (1 for
// squares, 0 for a degenerate corner), times the share of faces that are
// quads.

#include <algorithm>
#include <cmath>

#include "solver/template_fixture.h"

namespace tv::solver::test {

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

}  // namespace tv::solver::test
