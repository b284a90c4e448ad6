/*
 * Answers geometric questions about polygons given as point lists, with the last point joined back
 * to the first. The functions share no state. The validity check first rejects bad points, tiny
 * areas and narrow corners, then compares edges that share no point through
 * segments_within_distance. That function and the containment test both rest on
 * point_near_segment, so a change to its idea of nearness affects both.
 */
#include "solver/polygon.h"
#include "solver/internal/vec_math.h"

#include <cmath>

namespace tv::solver {

using base::Vec2;
using base::Vec3;

namespace {

using internal::cross2;
using internal::dot2;
using internal::length2;

constexpr float kEpsilon = 1.1920929e-7f;

bool all_finite(std::span<const Vec2> points) {
    for (Vec2 p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
    return true;
}

// Whether p lies within `distance` of the segment s0 -> s1.
bool point_near_segment(Vec2 p, Vec2 s0, Vec2 s1, float distance) {
    Vec2 d = s1 - s0;
    float length = length2(d);
    Vec2 q = p - s0;
    // A segment no longer than the distance counts as the single point s0, which also covers zero
    // length.
    if (distance >= length) return length2(q) <= distance;
    // Both products carry a factor of length, so the limits are scaled by it instead of dividing.
    // The accepted area is a rectangle with square ends: for (0,0) to (4,0) and distance 1, the
    // point (4.9,0.9) passes with 19.6 <= 20 and 3.6 <= 4.
    float along = dot2(q, d);
    return -distance * length <= along && along <= length * length + distance * length &&
           std::fabs(cross2(q, d)) <= distance * length;
}

// Strict side of p relative to the line a -> b: -1, 0 or 1.
int side(Vec2 a, Vec2 b, Vec2 p) {
    float c = cross2(b - a, p - a);
    return (c > 0.0f) - (c < 0.0f);
}

}  // namespace

std::optional<Vec3> polygon_unit_normal(std::span<const Vec3> points) {
    if (points.size() <= 2) return std::nullopt;
    Vec3 sum;
    for (Vec3 p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
        sum = sum + p;
    }
    Vec3 c = sum * (1.0f / static_cast<float>(points.size()));
    Vec3 n;
    float spread = 0.0f;  // sum of squared distances from the centroid
    for (std::size_t i = 0; i < points.size(); ++i) {
        n = n + base::cross(points[i] - c, points[(i + 1) % points.size()] - c);
        spread += base::dot(points[i] - c, points[i] - c);
    }
    // |n| is twice the area and the spread grows with the squared size, so
    // comparing the two judges the loop's shape, not its size: a 1 cm hole
    // in a model made in metres is as fillable as a 1 m one.
    float len2 = base::dot(n, n);
    // len2 is a squared length, hence the squared epsilon and spread. The negated comparisons also
    // reject NaN, and the second one catches coinciding points, where both sides of the first are
    // zero.
    if (!(len2 > kEpsilon * kEpsilon * spread * spread) || !(len2 > 0.0f) || !std::isfinite(len2))
        return std::nullopt;
    return n * (1.0f / std::sqrt(len2));
}

float polygon_signed_area(std::span<const Vec2> points) {
    if (points.empty()) return 0.0f;
    if (points.size() < 3) return -0.0f;
    float sum = 0.0f;
    // Sums a fan of triangles from the first point; those that turn the other way subtract, so
    // concave outlines work too. A 2 by 1 rectangle gives 2 + 2, halved to 2.
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        sum += cross2(points[i] - points[0], points[i + 1] - points[0]);
    }
    return 0.5f * sum;
}

bool segments_within_distance(Vec2 a0, Vec2 a1, Vec2 b0, Vec2 b1, float distance) {
    auto apart = [&](Vec2 p0, Vec2 p1, Vec2 q0, Vec2 q1) {
        return std::fmin(p0.x, p1.x) - distance > std::fmax(q0.x, q1.x) ||
               std::fmin(p0.y, p1.y) - distance > std::fmax(q0.y, q1.y);
    };
    if (apart(a0, a1, b0, b1) || apart(b0, b1, a0, a1)) return false;
    // A proper crossing needs strict sides on both lines. Touching or collinear segments yield a
    // zero and are left to the end point tests below.
    if (side(b0, b1, a0) * side(b0, b1, a1) < 0 && side(a0, a1, b0) * side(a0, a1, b1) < 0) return true;
    return point_near_segment(a0, b0, b1, distance) || point_near_segment(a1, b0, b1, distance) ||
           point_near_segment(b0, a0, a1, distance) || point_near_segment(b1, a0, a1, distance);
}

bool polygon_is_valid_with_clearance(std::span<const Vec2> points, float tolerance) {
    const std::size_t n = points.size();
    if (n <= 2 || !all_finite(points)) return false;
    float tol2 = tolerance * tolerance;
    // The absolute value lets either winding pass.
    if (std::fabs(polygon_signed_area(points)) <= tol2) return false;
    for (std::size_t i = 0; i < n; ++i) {
        Vec2 p = points[i];
        Vec2 a = points[(i + 1) % n] - p;
        Vec2 b = points[(i + n - 1) % n] - p;
        if (dot2(a, a) <= tol2) return false;
        // Rejects a spike, where both edges leave p in nearly the same direction and the longer
        // one's end lies within tolerance of the shorter one's line. The pair loop skips
        // neighbouring edges, so only this test sees it.
        if (dot2(a, b) > 0.0f && std::fabs(cross2(b, a)) <= tolerance * std::fmin(length2(a), length2(b))) return false;
        for (std::size_t j = i + 1; j < n; ++j) {
            std::size_t i1 = (i + 1) % n;
            std::size_t j1 = (j + 1) % n;
            if (j == i1 || j1 == i) continue;  // edges that share a point
            if (segments_within_distance(points[i], points[i1], points[j], points[j1], tolerance)) return false;
        }
    }
    return true;
}

bool polygon_contains_point_with_tolerance(std::span<const Vec2> points, Vec2 point, float tolerance) {
    const std::size_t n = points.size();
    if (n == 0) return false;
    if (n >= 3) {
        bool inside = false;
        for (std::size_t i = 0; i < n; ++i) {
            Vec2 a = points[(i + n - 1) % n];
            Vec2 b = points[i];
            // A point level with the ray counts as not above it, so a vertex the outline passes
            // through there toggles once. Horizontal edges never get in, which keeps the division
            // below from hitting zero.
            if ((a.y > point.y) != (b.y > point.y)) {
                float x = a.x + (point.y - a.y) * (b.x - a.x) / (b.y - a.y);
                if (point.x < x) inside = !inside;
            }
        }
        if (inside) return true;
    }
    // Outside points are still accepted near an edge. With one or two points this is the only test
    // made.
    for (std::size_t i = 0; i < n; ++i) {
        if (point_near_segment(point, points[i], points[(i + 1) % n], tolerance)) return true;
    }
    return false;
}

}  // namespace tv::solver
