#pragma once

// Turns a fill region under a candidate's edge states into the boundary
// problem the patch solver works on. Each step may refuse; the searches
// then drop the candidate.

#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "solver/errors.h"
#include "solver/layout.h"
#include "solver/patch_types.h"

namespace tv::solver {

struct RegionBoundary {
    std::vector<BoundarySource> boundary;
    std::uint64_t region = 0;
    bool alternate_settings = false;
};

std::optional<RegionBoundary> build_region_boundary(const PatchLayout& layout, std::span<const EdgeState> states,
                                                    const std::vector<EdgePath>& subdivisions,
                                                    const FillRegion& region);

// Flattens the boundary onto its best-fit plane into the unit square,
// counter-clockwise; ComputationFailed when it cannot.
std::expected<PatchProblem, PatchSolverError> project_boundary_to_plane(RegionBoundary boundary);

// Checks the plane polygon against the camera projection and takes the
// latter when they disagree; InvalidInput when the view polygon is unusable.
std::expected<PatchProblem, PatchSolverError> choose_boundary_projection(PatchProblem problem, const LayoutInput& view);

// The three steps in a row.
std::optional<PatchProblem> build_patch_problem(const PatchLayout& layout, std::span<const EdgeState> states,
                                                const FillRegion& region);

}  // namespace tv::solver
