#pragma once

// One ray through Embree's single-ray interface, both facings (Embree 3 culls
// nothing unless built to), shared by the benchmarks that compare ray casts
// with Embree on the same rays.

#include <limits>

#include <embree3/rtcore.h>

#include "base/vec.h"

namespace tv::bench {

inline RTCRayHit embree_intersect(RTCScene scene, base::Vec3 origin, base::Vec3 direction) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rh{};
    rh.ray.org_x = origin.x;
    rh.ray.org_y = origin.y;
    rh.ray.org_z = origin.z;
    rh.ray.dir_x = direction.x;
    rh.ray.dir_y = direction.y;
    rh.ray.dir_z = direction.z;
    rh.ray.tnear = 0.0f;
    rh.ray.tfar = std::numeric_limits<float>::infinity();
    rh.ray.mask = 0xFFFFFFFFu;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &context, &rh);
    return rh;
}

}  // namespace tv::bench
