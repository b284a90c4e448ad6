#pragma once

// Where u and v grow over one triangle: the surface directions dP/du and
// dP/dv of its UV mapping, which tangent frames are checked against.

#include <array>

#include "base/vec.h"

namespace tv::test_support {

struct UvGradient {
    base::Vec3 du;
    base::Vec3 dv;
};

// From e1 = s1 dP/du + t1 dP/dv and e2 = s2 dP/du + t2 dP/dv; the UVs must
// not be degenerate.
inline UvGradient uv_gradient(const std::array<base::Vec3, 3>& p, const std::array<base::Vec2, 3>& uv) {
    const base::Vec3 e1 = p[1] - p[0], e2 = p[2] - p[0];
    const base::Vec2 d1 = uv[1] - uv[0], d2 = uv[2] - uv[0];
    const float inv = 1.0f / (d1.x * d2.y - d2.x * d1.y);
    return {(e1 * d2.y - e2 * d1.y) * inv, (e2 * d1.x - e1 * d2.x) * inv};
}

}  // namespace tv::test_support
