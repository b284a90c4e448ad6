#pragma once

// Small numerical routines shared by the UV packer and solvers, the vertex
// constraints, the tools, the camera and the patch solver. Their constants
// and evaluation orders are fixed: results decide island orientations, snap
// targets and path samples the user sees, so they must not drift.

#include <cstdint>
#include <span>
#include <type_traits>

#include "base/vec.h"

namespace tv::editmesh {

// The rotation (radians, in [−π/2, π/2)) that turns the points' minimum-area
// bounding rectangle axis-aligned, with its long side along x when
// `long_side_along_x` is set and along y otherwise. Convex hull by the
// monotone chain, then one rectangle per distinct hull edge direction.
// 0 for fewer than two distinct points, and for any point with a NaN or
// infinite coordinate. Holds up to 32 points without allocation; quadratic
// in the hull size.
float convex_hull_orientation(std::span<const base::Vec2> points, bool long_side_along_x);

struct SegmentClosestPoints {
    base::Vec3 on_first;
    base::Vec3 on_second;
};

// The closest points of segments (p1, q1) and (p2, q2), computed in double
// precision. A zero-length segment is handled as a point; parallel segments
// take the first segment's start.
SegmentClosestPoints segment_segment_closest_points(base::Vec3 p1, base::Vec3 q1, base::Vec3 p2, base::Vec3 q2);

struct SegmentPoint2d {
    base::Vec2 point;   // C, the closest point
    base::Vec2 offset;  // C − A
};

// The point of segment (a, b) closest to p. A segment whose squared length
// is at most 1.1920929e-7 answers a.
SegmentPoint2d closest_point_on_segment_2d(base::Vec2 a, base::Vec2 b, base::Vec2 p);

struct PolylineSample {
    base::Vec2 point;
    base::Vec2 segment_start;
    base::Vec2 segment_end;
};

// The point at arc length s of the polyline `points` whose cumulative arc
// lengths are `lengths` (ascending, same count, at least two: asserted).
// Clamped to the first and last point; a zero-length segment answers its
// start.
PolylineSample sample_polyline(std::span<const base::Vec2> points, std::span<const float> lengths, float s);

struct KeyedCandidate {
    std::uint64_t index = 0;
    float key = 0.0f;
};
static_assert(std::is_trivially_copyable_v<KeyedCandidate>);

// Ascending by key in IEEE 754 total order (−0 before +0, NaN at the ends by
// sign), ties by index. Insertion sort: the lists are short.
void sort_keyed_candidates(std::span<KeyedCandidate> candidates);

}  // namespace tv::editmesh
