/*
 * Scales a bare outline into a solver problem and reads the plane positions of a solution's
 * vertices back from that same problem.
 */
#include "solver/fill_measures.h"

#include <algorithm>
#include <cstring>

#include "base/assert.h"

namespace tv::solver {

using base::Vec2;

PatchProblem problem_from_points(std::vector<Vec2> points) {
    Vec2 lo = points[0], hi = points[0];
    for (Vec2 p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    // One scale serves both axes, so the outline keeps its proportions: a 4 by 2 box becomes 1 by
    // 0.5.
    const float scale = 1.0f / std::max(hi.x - lo.x, hi.y - lo.y);
    PatchProblem problem;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec2 p = (points[i] - lo) * scale;
        problem.plane_points.push_back(p);
        problem.boundary.push_back({{SourceKind::PathPoint, static_cast<std::uint32_t>(i), 0}, {p.x, p.y, 0.0f}});
    }
    return problem;
}

std::vector<Vec2> solution_positions(const PatchProblem& problem, const PatchSolution& solution) {
    std::vector<Vec2> at;
    for (const VertexSource& s : solution.vertices) {
        if (s.kind == SourceKind::Fresh) {
            Vec2 p;
            // A fresh vertex keeps float bits in its integer fields, so the bytes are copied; a
            // numeric cast would change the value.
            std::memcpy(&p.x, &s.a, 4);
            std::memcpy(&p.y, &s.b, 4);
            at.push_back(p);
        } else {
            TV_ASSERT(s.kind == SourceKind::PathPoint && s.a < problem.plane_points.size());
            at.push_back(problem.plane_points[s.a]);
        }
    }
    return at;
}

}  // namespace tv::solver
