#include "target/internal/occlusion.h"

#include <cmath>

#include "target/raycast.h"

namespace tv::target {

bool is_point_occluded(const OcclusionTestParams& params, const TargetData* target, Vec3 point) {
    if (target == nullptr) return false;
    const Vec3 v = point - params.eye;
    const float s = dot(v, v);
    if (s == 0.0f) return false;
    const float d = std::sqrt(s);
    const Vec3 r{v.x / d, v.y / d, v.z / d};
    const float c = dot(r, params.view_direction);
    if (c <= 0.0f) return true;
    const TargetRayHit hit = raycast(*target, params.eye, r);
    if (hit.hit == 0) return false;
    const Vec3 to_hit = hit.point - params.eye;
    const float h = std::sqrt(dot(to_hit, to_hit));
    const float tolerance = params.ray_bias + (params.depth_slope * d * c + params.depth_bias) / c;
    return h + tolerance < d;
}

}  // namespace tv::target
