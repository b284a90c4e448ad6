#pragma once

// Whether a triangle of f32 corners has no area but for the rounding of its
// corners, or next to none for its size. Corners stored on one straight line (a T-junction's vertex on the
// edge it meets, a polygon corner on a straight run of its outline) come
// back off the line by up to about an f32 unit in the last place of their
// coordinates, so their triangle keeps a height of that size. Such a
// triangle carries no shape: the unwrap must neither weigh it nor fan a
// polygon into it.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/vec.h"

namespace tv::uv {

inline bool is_flat_triangle(base::Vec3 a, base::Vec3 b, base::Vec3 c) {
    // In double, so that the area is that of the stored corners exactly
    // enough for the test.
    const double ab[3] = {double{b.x} - a.x, double{b.y} - a.y, double{b.z} - a.z};
    const double ac[3] = {double{c.x} - a.x, double{c.y} - a.y, double{c.z} - a.z};
    const double bc[3] = {ac[0] - ab[0], ac[1] - ab[1], ac[2] - ab[2]};
    const double nx = ab[1] * ac[2] - ab[2] * ac[1];
    const double ny = ab[2] * ac[0] - ab[0] * ac[2];
    const double nz = ab[0] * ac[1] - ab[1] * ac[0];
    const double twice_area = std::sqrt(nx * nx + ny * ny + nz * nz);
    const auto length = [](const double* e) { return std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]); };
    const double longest = std::max({length(ab), length(ac), length(bc)});
    double magnitude = longest;
    for (const base::Vec3 p : {a, b, c}) {
        magnitude = std::max({magnitude, double{std::abs(p.x)}, double{std::abs(p.y)}, double{std::abs(p.z)}});
    }
    // The smallest height (twice the area over the longest side) within a
    // few rounding steps of the larger of the size and the coordinates, or
    // below a hundred-thousandth of the size: corners that a model file
    // stored with a few decimals stray that far from their line.
    return twice_area <= longest * std::max(4.0 * FLT_EPSILON * magnitude, 1e-5 * longest);
}

}  // namespace tv::uv
