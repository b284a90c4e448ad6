#pragma once

// Whether the program's own island unwrap (4 iterations, as the Unwrap
// action) lays the charts of a seam piece under a cut flat without mirrored
// triangles (none beyond the solve's rounding): the check a suggestion must
// pass before the panel offers it. The normal-chart fallback also asks for
// charts lying over themselves on under a thousandth of the UV area (where
// the Unwrap action starts to report it) where it can.

#include <atomic>
#include <span>
#include <vector>

#include "inference/seam/seam_graph.h"

namespace tv::inference::seam {

inline constexpr double kDistortionCap = 10.0;

// False also when an island cannot be built or solved. `cut` holds one
// byte per piece edge; the user's seams cut as well.
// The check with the faces of the charts that fail it: folded or not
// solved, those whose own conformal or area distortion exceeds
// `chart_distortion_bound`, and (`with_overlap`) those lying over
// themselves most, until the others' overlap is within the share (every
// face when the piece cannot be unwrapped).
struct UnwrapCheck {
    bool unfolded = false;  // no chart folded or unsolved
    bool flat = false;      // unfolded, within the bound, and (`with_overlap`) the overlap within the share
    bool within_bound = false;  // no solved chart over the distortion bound
    std::vector<std::uint8_t> failed_faces;  // per piece face
    std::vector<std::uint8_t> refused_faces;  // per piece face: its chart's unwrap failed
    // The solved charts' distortion, weighted by 3D area (1 is none; a
    // mirrored triangle counts as kDistortionCap), as the seam gate measures
    // it: conformal, the larger over the smaller singular value of each
    // triangle's map to UV; area, max(r, 1 / r) of its UV to 3D area ratio
    // over its chart's mean ratio.
    double conformal = kDistortionCap;
    double area_distortion = kDistortionCap;
};
UnwrapCheck check_unwrap(const SeamMesh& mesh, std::span<const std::uint8_t> cut, const std::atomic<bool>& cancel,
                         bool with_overlap, double chart_distortion_bound = kDistortionCap);

bool unwraps_without_folds(const SeamMesh& mesh, std::span<const std::uint8_t> cut, const std::atomic<bool>& cancel);

}  // namespace tv::inference::seam
