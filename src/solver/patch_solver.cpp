// The patch solver's three passes: corner placements from the loop's own
// shape; the alignment search when the loop turns clearly both ways; and
// the first pass's generators again without their likelihood filter.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "solver/internal/float_order.h"
#include "solver/patch_solver.h"
#include "solver/polygon.h"

namespace tv::solver {

namespace {

// Least total turning, in radians, that the loop must have in each direction before the alignment
// search runs.
constexpr float kQuarterPi = 0.7853982f;
constexpr std::size_t kThirdPassPlacements = 8;

using SolveResult = std::expected<PatchSolution, PatchSolverError>;

// Decides whether a later pass may run: a success or an error of another kind, such as
// cancellation, ends the search at once.
bool is_patch_error(const SolveResult& r) { return !r && r.error().kind == PatchSolverErrorKind::Patch; }

// Pass 2's placements; empty when the loop does not turn clearly both ways.
std::vector<PatchMapping> alignment_pass(const PatchTemplateLibrary& library, std::span<const BoundaryPoint> points,
                                         std::span<const PatchMapping> tried, const PatchSolverSettings& settings) {
    const std::size_t n = points.size();
    // Written as a negated comparison so that a NaN sigma is refused as well.
    if (n < 3 || !(settings.sigma > 0.0f)) return {};
    std::vector<base::Vec2> plane(n);
    for (std::size_t i = 0; i < n; ++i) plane[i] = points[i].plane;
    const LoopTurning turns = loop_turning(plane);
    // turns.negative is a sum of negative values, hence the sign change. Sums of 7.0 and -0.72
    // give min 0.72, below 0.785, so the pass yields nothing; a convex loop has no negative
    // turning and stops here too.
    if (std::min(turns.positive, -turns.negative) < kQuarterPi) return {};
    return align_templates(library, turns.angles, turns.positive, turns.negative, tried, settings);
}

// Pass 3's placements: everything the generators give without the
// likelihood filter, minus what was tried, the best eight by likelihood.
std::vector<PatchMapping> unfiltered_pass(const PatchTemplateLibrary& library, std::span<const BoundaryPoint> points,
                                          std::span<const PatchMapping> first, std::span<const PatchMapping> second,
                                          const PatchSolverSettings& settings) {
    PatchSolverSettings open = settings;
    // Only generation sees this relaxed copy; the placements found are still evaluated under the
    // caller's settings.
    open.min_likelihood = 0.0f;
    std::vector<PatchMapping> list = generate_patch_mappings(library, points, open);
    // Tried placements go before the cut to eight, so they cannot use up places meant for new
    // ones.
    std::erase_if(list, [&](const PatchMapping& m) {
        return std::find(first.begin(), first.end(), m) != first.end() ||
               std::find(second.begin(), second.end(), m) != second.end();
    });
    std::stable_sort(list.begin(), list.end(), [](const PatchMapping& a, const PatchMapping& b) {
        // Sorting needs a strict weak order, which raw float comparison loses once a NaN appears,
        // so keys are compared. The stable sort leaves ties in generator order.
        return internal::total_order_key(a.likelihood) > internal::total_order_key(b.likelihood);
    });
    if (list.size() > kThirdPassPlacements) list.resize(kThirdPassPlacements);
    return list;
}

// Runs the passes in turn, moving on only after a Patch error. The polygon is validated once up
// front, and the cancel flag is read again before each pass as well as being handed to the
// evaluation.
SolveResult run_passes(std::span<const BoundaryPoint> points, const PatchTemplateLibrary& library,
                       const PatchSolverSettings& settings, const CancelFlag& cancel) {
    using Error = PatchSolverError;
    const std::size_t n = points.size();
    if (cancel.load()) return std::unexpected(Error::cancelled());
    if (n == 0) return std::unexpected(Error::from_patch(PatchError::InvalidBoundary));
    std::vector<base::Vec2> plane(n);
    for (std::size_t i = 0; i < n; ++i) plane[i] = points[i].plane;
    base::Vec2 lo = plane[0], hi = plane[0];
    for (base::Vec2 p : plane) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    // Relative to the larger side of the bounding box, so a loop of extent 1 gets a clearance of
    // 1e-6. Reading plane[0] above relies on the n == 0 exit.
    const float tolerance = std::max(hi.x - lo.x, hi.y - lo.y) * 1e-6f;
    if (!polygon_is_valid_with_clearance(plane, tolerance)) {
        return std::unexpected(Error::from_patch(PatchError::InvalidBoundary));
    }

    const std::vector<PatchMapping> first = generate_patch_mappings(library, points, settings);
    SolveResult result = evaluate_patch_mappings(points, first, settings, cancel, false);
    if (!is_patch_error(result)) return result;
    // Kept for the case where no later pass has anything to evaluate. If passes 2 and 3 are both
    // empty, the caller gets pass 1's error; an evaluated pass 2 replaces it.
    PatchError remembered = result.error().patch;

    if (cancel.load()) return std::unexpected(Error::cancelled());
    const std::vector<PatchMapping> second = alignment_pass(library, points, first, settings);
    if (!second.empty()) {
        result = evaluate_patch_mappings(points, second, settings, cancel, true);
        if (!is_patch_error(result)) return result;
        remembered = result.error().patch;
    }

    if (cancel.load()) return std::unexpected(Error::cancelled());
    const std::vector<PatchMapping> third = unfiltered_pass(library, points, first, second, settings);
    if (third.empty()) return std::unexpected(Error::from_patch(remembered));
    // The last pass's outcome is returned as it is, so its error takes precedence over the
    // remembered one.
    return evaluate_patch_mappings(points, third, settings, cancel, false);
}

}  // namespace

std::optional<PatchSolution> solve_patch(const PatchProblem& problem, const PatchTemplateLibrary& library,
                                         const PatchSolverSettings& settings, const CancelFlag& cancel) {
    if (cancel.load()) return std::nullopt;
    // Taking the shorter length keeps the pairing of sources and plane points in range. An empty
    // problem goes on and is reported as an invalid boundary, while one above kMaxPatchPoints
    // returns without printing.
    const std::size_t n = std::min(problem.plane_points.size(), problem.boundary.size());
    if (n > kMaxPatchPoints) return std::nullopt;
    std::vector<BoundaryPoint> points(n);
    for (std::size_t i = 0; i < n; ++i) points[i] = {problem.boundary[i].source, problem.plane_points[i]};
    SolveResult result = run_passes(points, library, settings, cancel);
    if (result) return std::move(*result);
    // A cancellation noticed inside the passes is printed too; one seen at the top of this
    // function is not.
    std::fputs(fmt::format("Patch solver error: {}\n", debug_text(result.error())).c_str(), stdout);
    return std::nullopt;
}

// The returned function shares ownership of the library, so it may outlive the caller's pointer.
// The pointer must not be null, as each call dereferences it.
PatchSolverFn template_patch_solver(std::shared_ptr<const PatchTemplateLibrary> library) {
    return [library = std::move(library)](const PatchProblem& problem, const PatchSolverSettings& settings,
                                          const CancelFlag& cancel) {
        return solve_patch(problem, *library, settings, cancel);
    };
}

}  // namespace tv::solver
