#pragma once

// Whether a point of the edit mesh is hidden from the camera behind the
// target surface.

#include "target/target.h"

namespace tv::target {

// Tolerances of one view, in the target's space.
struct OcclusionTestParams {
    float depth_slope = 0.0f;  // tolerance per unit of view depth
    float depth_bias = 0.0f;   // constant depth tolerance
    Vec3 eye;                  // camera position
    Vec3 view_direction;       // camera forward, unit length
    float ray_bias = 0.0f;     // constant tolerance along the ray
};

// Casts from the eye through the point; hidden when the target is hit
// nearer than the point by more than the tolerance ray_bias + (depth_slope
// * depth + depth_bias) / cos. Not hidden without a target, at the eye, or
// without a hit; hidden when the point is on or behind the eye's plane.
// No side effects; f32 arithmetic.
bool is_point_occluded(const OcclusionTestParams& params, const TargetData* target, Vec3 point);

}  // namespace tv::target
