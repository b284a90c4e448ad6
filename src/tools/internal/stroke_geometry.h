#pragma once

// Screen-space arithmetic that stroke gesture tests share: unit vectors,
// segment crossings and the straightness of a point list, all in viewport
// pixels.

#include <cmath>
#include <optional>
#include <span>

#include "base/vec.h"

namespace tv::tools::stroke_geometry {

using base::Vec2;

inline float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
inline float length(Vec2 a) { return std::sqrt(dot(a, a)); }

// Zero for zero-length or non-finite vectors.
inline Vec2 unit(Vec2 a) {
    const float l = length(a);
    if (!(l > 0.0f) || !std::isfinite(l)) return {0.0f, 0.0f};
    return a * (1.0f / l);
}

// Where segments a-b and c-d cross: t along a-b and s along c-d, both in
// [0, 1] (touching ends count); none for (nearly) parallel segments.
struct SegmentCrossing {
    float t = 0;
    float s = 0;
};
inline std::optional<SegmentCrossing> segments_crossing(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    const Vec2 d1 = b - a, d2 = d - c, w = a - c;
    const float den = cross(d1, d2);
    if (std::fabs(den) < 1e-10f) return std::nullopt;
    const float t = cross(d2, w) / den;
    const float s = cross(d1, w) / den;
    if (!(t >= 0.0f && t <= 1.0f && s >= 0.0f && s <= 1.0f)) return std::nullopt;
    return SegmentCrossing{t, s};
}

// a and b lie strictly on opposite sides of the line c-d and c and d
// strictly on opposite sides of a-b; touching is no crossing.
inline bool segments_cross_strictly(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    const auto side = [](Vec2 from, Vec2 to, Vec2 p) {
        const float s = cross(to - from, p - from);
        return (s > 0.0f) - (s < 0.0f);
    };
    const int a_side = side(c, d, a), b_side = side(c, d, b);
    const int c_side = side(a, b, c), d_side = side(a, b, d);
    return a_side * b_side < 0 && c_side * d_side < 0;
}

// Over the steps between consecutive points that are not (nearly) zero,
// a step is aligned when it heads within about 45 degrees of the way from
// the first point to the last. Straight: no step counts, or more than 80 %
// of the counted steps are aligned.
inline bool points_are_straight(std::span<const Vec2> points) {
    constexpr float kAligned = 0.7f;
    constexpr float kShare = 0.8f;
    if (points.size() < 2) return true;
    const Vec2 u = unit(points.back() - points.front());
    std::size_t counted = 0, aligned = 0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Vec2 step = points[i + 1] - points[i];
        if (dot(step, step) < 1e-6f) continue;
        ++counted;
        if (dot(u, unit(step)) > kAligned) ++aligned;
    }
    return counted == 0 || static_cast<float>(aligned) > kShare * static_cast<float>(counted);
}

}  // namespace tv::tools::stroke_geometry
