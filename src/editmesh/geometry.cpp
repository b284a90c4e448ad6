// Shared geometry routines.
//
// Based on:
//   Andrew, "Another efficient algorithm for convex hulls in two
//   dimensions", Information Processing Letters 9(5), 1979 (monotone chain).
//   Freeman, Shapira, "Determining the minimum-area encasing rectangle for an
//   arbitrary closed curve", CACM 18(7), 1975 (a side of the rectangle lies
//   on a hull edge).
//   Ericson, "Real-Time Collision Detection", 2005, 5.1.9 (closest points of
//   two segments).
//
// Mixed precision is deliberate: the hull turn tests and the rectangle
// extents run in double so that near-collinear UV points do not flip, while
// the angles themselves stay single precision like the rest of the UV data.

#include "editmesh/geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/assert.h"
#include "base/small_vector.h"

namespace tv::editmesh {

using base::SmallVector;
using base::Vec2;
using base::Vec3;

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr double kAreaShrink = 0.9999990463256836;  // 1 − 2^−20
constexpr double kSideGrow = 1.0000009536743164;    // 1 + 2^−20

// Strictly left turn u -> v -> p, in double.
bool turns_left(Vec2 u, Vec2 v, Vec2 p) {
    const double lhs = (double{p.y} - double{u.y}) * (double{v.x} - double{u.x});
    const double rhs = (double{p.x} - double{u.x}) * (double{v.y} - double{u.y});
    return lhs > rhs;
}

// Maps a float's bits to a signed integer whose order is IEEE 754 total
// order.
std::int32_t total_order_key(float f) {
    const auto bits = std::bit_cast<std::int32_t>(f);
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

bool total_less(float a, float b) { return total_order_key(a) < total_order_key(b); }

}  // namespace

float convex_hull_orientation(std::span<const Vec2> points, bool long_side_along_x) {
    if (points.size() <= 1) return 0.0f;
    SmallVector<Vec2, 32> sorted(points);
    // Callers pass finite UV or projected coordinates; a broken one (e.g. a
    // NaN UV from a damaged file) leaves the island unrotated rather than
    // stopping the program.
    for (const Vec2 p : sorted)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return 0.0f;
    std::sort(sorted.begin(), sorted.end(), [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    const auto unique_end = std::unique(sorted.begin(), sorted.end());
    sorted.resize(static_cast<std::size_t>(unique_end - sorted.begin()));
    const std::size_t n = sorted.size();
    if (n <= 1) return 0.0f;

    SmallVector<Vec2, 32> hull;
    for (std::size_t i = 0; i < n; ++i) {
        while (hull.size() >= 2 && !turns_left(hull[hull.size() - 2], hull.back(), sorted[i])) hull.pop_back();
        hull.push_back(sorted[i]);
    }
    const std::size_t lower_size = hull.size();
    for (std::size_t i = n - 1; i-- > 0;) {
        while (hull.size() > lower_size && !turns_left(hull[hull.size() - 2], hull.back(), sorted[i])) hull.pop_back();
        hull.push_back(sorted[i]);
    }
    hull.pop_back();  // repeats the first point
    const std::size_t h = hull.size();

    SmallVector<float, 32> angles;
    for (std::size_t i = 0; i < h; ++i) {
        const Vec2 a = hull[i];
        const Vec2 b = hull[(i + 1) % h];
        const auto direction = static_cast<float>(std::atan2(double{b.y - a.y}, double{b.x - a.x}));
        float angle = std::fmod(kHalfPi - direction, kHalfPi);
        if (angle < 0.0f) angle += kHalfPi;
        angles.push_back(angle);
    }
    std::sort(angles.begin(), angles.end(), total_less);
    const auto angles_end = std::unique(angles.begin(), angles.end(), [](float a, float b) {
        return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
    });
    angles.resize(static_cast<std::size_t>(angles_end - angles.begin()));

    float kept = 0.0f;
    double kept_area = 0.0;
    double kept_width = 0.0;
    double kept_height = 0.0;
    for (std::size_t k = 0; k < angles.size(); ++k) {
        const float c = angles[k];
        const double cos_c = std::cos(c);
        const double sin_c = std::sin(c);
        double min_x = 0.0, max_x = 0.0, min_y = 0.0, max_y = 0.0;
        for (std::size_t i = 0; i < h; ++i) {
            const double dx = double{hull[i].x} - double{hull[0].x};
            const double dy = double{hull[i].y} - double{hull[0].y};
            const double x = cos_c * dx - sin_c * dy;
            const double y = sin_c * dx + cos_c * dy;
            if (i == 0 || x < min_x) min_x = x;
            if (i == 0 || x > max_x) max_x = x;
            if (i == 0 || y < min_y) min_y = y;
            if (i == 0 || y > max_y) max_y = y;
        }
        const double width = max_x - min_x;
        const double height = max_y - min_y;
        const double area = width * height;
        if (k == 0 || area < kept_area * kAreaShrink) {
            kept = c;
            kept_area = area;
            kept_width = width;
            kept_height = height;
        }
    }

    float result = kept;
    if ((long_side_along_x && kept_height > kept_width * kSideGrow) ||
        (!long_side_along_x && kept_width > kept_height * kSideGrow)) {
        result += kHalfPi;
    }
    if (result >= kHalfPi) result -= kPi;
    return result;
}

SegmentClosestPoints segment_segment_closest_points(Vec3 p1, Vec3 q1, Vec3 p2, Vec3 q2) {
    struct D3 {
        double x, y, z;
    };
    const auto d3 = [](Vec3 v) { return D3{v.x, v.y, v.z}; };
    const auto sub = [](D3 a, D3 b) { return D3{a.x - b.x, a.y - b.y, a.z - b.z}; };
    const auto dot3 = [](D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const auto clamp01 = [](double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); };

    const D3 P1 = d3(p1), P2 = d3(p2);
    const D3 d1 = sub(d3(q1), P1);
    const D3 d2 = sub(d3(q2), P2);
    const D3 r = sub(P1, P2);
    const double a = dot3(d1, d1);
    const double e = dot3(d2, d2);
    const double f = dot3(d2, r);
    if (a == 0.0 && e == 0.0) return {p1, p2};

    double s = 0.0;
    double t = 0.0;
    if (a == 0.0) {
        t = clamp01(f / e);
    } else {
        const double c = dot3(d1, r);
        if (e == 0.0) {
            s = clamp01(-c / a);
        } else {
            const double b = dot3(d1, d2);
            const double denominator = a * e - b * b;
            s = denominator > 8.0 * 0x1p-52 * a * e ? clamp01((b * f - c * e) / denominator) : 0.0;
            t = (b * s + f) / e;
            if (t < 0.0) {
                t = 0.0;
                s = clamp01(-c / a);
            } else if (t > 1.0) {
                t = 1.0;
                s = clamp01((b - c) / a);
            }
        }
    }
    const auto at = [](D3 p, D3 d, double k) {
        return Vec3{static_cast<float>(p.x + d.x * k), static_cast<float>(p.y + d.y * k),
                    static_cast<float>(p.z + d.z * k)};
    };
    return {at(P1, d1, s), at(P2, d2, t)};
}

SegmentPoint2d closest_point_on_segment_2d(Vec2 a, Vec2 b, Vec2 p) {
    const Vec2 d = b - a;
    const float length_squared = d.x * d.x + d.y * d.y;
    float t = 0.0f;
    if (length_squared > 1.1920929e-7f) {
        const Vec2 ap = p - a;
        t = (d.x * ap.x + d.y * ap.y) / length_squared;
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    }
    const Vec2 offset = d * t;
    return {a + offset, offset};
}

PolylineSample sample_polyline(std::span<const Vec2> points, std::span<const float> lengths, float s) {
    TV_ASSERT_MSG(points.size() >= 2 && points.size() == lengths.size(),
                  "pass two or more points and one cumulative length per point");
    const std::size_t n = points.size();
    const auto k = static_cast<std::size_t>(std::upper_bound(lengths.begin(), lengths.end(), s) - lengths.begin());
    const std::size_t i = std::max<std::size_t>(std::min(k, n - 1), 1);
    float t = (s - lengths[i - 1]) / (lengths[i] - lengths[i - 1]);
    // 0 / 0 on a zero-length segment sampled at its own length.
    if (std::isnan(t)) t = 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return {points[i - 1] * (1.0f - t) + points[i] * t, points[i - 1], points[i]};
}

void sort_keyed_candidates(std::span<KeyedCandidate> candidates) {
    const auto less = [](const KeyedCandidate& a, const KeyedCandidate& b) {
        const std::int32_t ka = total_order_key(a.key);
        const std::int32_t kb = total_order_key(b.key);
        return ka < kb || (ka == kb && a.index < b.index);
    };
    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const KeyedCandidate value = candidates[i];
        std::size_t j = i;
        while (j > 0 && less(value, candidates[j - 1])) {
            candidates[j] = candidates[j - 1];
            --j;
        }
        candidates[j] = value;
    }
}

}  // namespace tv::editmesh
