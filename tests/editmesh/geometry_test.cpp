/*
 * These tests check free geometry functions on points and segments, without a mesh. Most are
 * tables whose rows pair an input with its expected result, and the rows concentrate on ties,
 * clamping, zero lengths and non-finite input. The hull orientation is also checked by property:
 * its angle is applied to the points, and the resulting box is compared with boxes at many other
 * angles. Where results are compared exactly, the inputs are chosen so that the arithmetic has
 * simple answers.
 */
#include "editmesh/geometry.h"

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace tv::editmesh {
namespace {

using base::Vec2;
using base::Vec3;

constexpr float kHalfPi = 1.5707964f;

struct Extents {
    double width;
    double height;
};

// Turns the points counter-clockwise by `angle` and measures the axis-aligned box around them.
// Working in double keeps the rounding of this check well below that of the float result it
// judges.
Extents rotated_extents(const std::vector<Vec2>& points, float angle) {
    double min_x = 1e300, max_x = -1e300, min_y = 1e300, max_y = -1e300;
    for (const Vec2 p : points) {
        const double x = std::cos(double{angle}) * p.x - std::sin(double{angle}) * p.y;
        const double y = std::sin(double{angle}) * p.x + std::cos(double{angle}) * p.y;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
    }
    return {max_x - min_x, max_y - min_y};
}

std::vector<Vec2> rectangle(float w, float h, float rotation, Vec2 centre) {
    std::vector<Vec2> out;
    // The fifth point lies inside the rectangle and must not affect the hull. The rotation is
    // about the corner at (0, 0), so that corner is the one that ends up at `centre`.
    for (const Vec2 corner : {Vec2{0, 0}, Vec2{w, 0}, Vec2{w, h}, Vec2{0, h}, Vec2{w / 2, h / 3}}) {
        const float x = std::cos(rotation) * corner.x - std::sin(rotation) * corner.y;
        const float y = std::sin(rotation) * corner.x + std::cos(rotation) * corner.y;
        out.push_back({x + centre.x, y + centre.y});
    }
    return out;
}

TEST(ConvexHullOrientation, Table) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Vec2> points;
        bool long_side_along_x;
        float expected;
    };
    // The expected value is the rotation to apply, not the direction of the shape: a diagonal at
    // 45 degrees needs -0.785 to lie along x. Quarter turns either way would both stand the 2x1
    // rectangle upright, and the negative one is expected. A square has no longer side, so the
    // flag makes no difference, and empty or non-finite input gives 0.
    const Case cases[] = {
        {"no points", {}, true, 0.0f},
        {"one point", {{3, 4}}, true, 0.0f},
        {"all points equal", {{1, 1}, {1, 1}, {1, 1}}, false, 0.0f},
        {"2x1 rectangle, long side along x", {{0, 0}, {2, 0}, {2, 1}, {0, 1}}, true, 0.0f},
        {"2x1 rectangle, long side along y", {{0, 0}, {2, 0}, {2, 1}, {0, 1}}, false, kHalfPi - 3.1415927f},
        {"square, flag set", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true, 0.0f},
        {"square, flag clear", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false, 0.0f},
        {"two points on a diagonal", {{0, 0}, {1, 1}}, true, -0.7853982f},
        {"rotated 4x1 rectangle", rectangle(4, 1, 0.3f, {5, -2}), true, -0.3f},
        {"NaN point", {{0, 0}, {nan, 1}, {2, 2}}, true, 0.0f},
        {"infinite point", {{0, 0}, {std::numeric_limits<float>::infinity(), 1}}, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(convex_hull_orientation(c.points, c.long_side_along_x), c.expected, 1e-5f);
    }
}

// More points than are held inline, with duplicates and interior points: the
// rotation must give a minimal rectangle with the requested long side.
TEST(ConvexHullOrientation, ManyPointsGiveMinimalRectangle) {
    std::vector<Vec2> points;
    for (int i = 0; i < 100; ++i) {
        // A hundred steps of 0.0628 go almost exactly once round an ellipse with half axes 3 and
        // 1.
        const float a = 0.0628f * static_cast<float>(i);
        points.push_back({3.0f * std::cos(a) + 1.0f, 1.0f * std::sin(a)});
        points.push_back({0.5f * std::cos(a), 0.2f * std::sin(a)});  // interior
    }
    points.push_back(points.front());
    // Rotate the ellipse by 0.5 so the answer is not trivially 0.
    for (Vec2& p : points) {
        // Both coordinates are computed from the old p before the assignment, so the new x does
        // not leak into y.
        p = {std::cos(0.5f) * p.x - std::sin(0.5f) * p.y, std::sin(0.5f) * p.x + std::cos(0.5f) * p.y};
    }
    for (const bool along_x : {true, false}) {
        SCOPED_TRACE(along_x);
        const float angle = convex_hull_orientation(points, along_x);
        EXPECT_GE(angle, -kHalfPi);
        // The range excludes the upper end. A box turned by half a circle is the same box, so this
        // leaves one answer for each orientation.
        EXPECT_LT(angle, kHalfPi);
        const Extents e = rotated_extents(points, angle);
        if (along_x) {
            EXPECT_GT(e.width, e.height);
        } else {
            EXPECT_GT(e.height, e.width);
        }
        for (int k = 0; k < 180; ++k) {
            const Extents other = rotated_extents(points, static_cast<float>(k) * 0.0174533f);
            // The other angles are one degree apart over half a turn. The factor allows 0.1
            // percent for rounding, so the test asks for an area no worse than any sampled one
            // within that margin.
            EXPECT_LE(e.width * e.height, other.width * other.height * 1.001);
        }
    }
}

TEST(SegmentSegmentClosestPoints, Table) {
    struct Case {
        const char* name;
        Vec3 p1, q1, p2, q2;
        Vec3 c1, c2;
    };
    // The first segment runs from p1 to q1 and the second from p2 to q2, and c1 and c2 are the
    // nearest points on them. For the parallel pair every position is equally near, and the start
    // of the first segment is expected. In the collinear row the second segment runs backwards
    // from 3 to 2, so its end is the nearest point.
    const Case cases[] = {
        {"parallel side by side", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0}, {0, 1, 0}},
        {"crossing at a distance", {-1, 0, 0}, {1, 0, 0}, {0, -1, 1}, {0, 1, 1}, {0, 0, 0}, {0, 0, 1}},
        {"both points", {1, 2, 3}, {1, 2, 3}, {4, 5, 6}, {4, 5, 6}, {1, 2, 3}, {4, 5, 6}},
        {"first a point", {0.5f, 1, 0}, {0.5f, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, 0, 0}},
        {"second a point", {0, 0, 0}, {2, 0, 0}, {3, 1, 0}, {3, 1, 0}, {2, 0, 0}, {3, 1, 0}},
        {"second clamped at its start", {0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {1, 0, 0}, {2, 1, 0}},
        {"collinear apart", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {2, 0, 0}, {1, 0, 0}, {2, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SegmentClosestPoints r = segment_segment_closest_points(c.p1, c.q1, c.p2, c.q2);
        EXPECT_EQ(r.on_first, c.c1);
        EXPECT_EQ(r.on_second, c.c2);
    }
}

TEST(ClosestPointOnSegment2d, Table) {
    struct Case {
        const char* name;
        Vec2 a, b, p;
        Vec2 point, offset;
    };
    // The offset is measured from a to the closest point, not from p. With a = (1, 1) and p beyond
    // b = (3, 1), the point is b and the offset is (2, 0). A segment of length 1e-4 counts as a
    // single point, so the answer is a although b is nearer to p.
    const Case cases[] = {
        {"degenerate segment", {1, 2}, {1, 2}, {5, 5}, {1, 2}, {0, 0}},
        {"shorter than the threshold", {0, 0}, {1e-4f, 0}, {1, 0}, {0, 0}, {0, 0}},
        {"projects inside", {0, 0}, {4, 0}, {1, 3}, {1, 0}, {1, 0}},
        {"before the start", {1, 1}, {3, 1}, {-5, 0}, {1, 1}, {0, 0}},
        {"beyond the end", {1, 1}, {3, 1}, {9, 9}, {3, 1}, {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SegmentPoint2d r = closest_point_on_segment_2d(c.a, c.b, c.p);
        EXPECT_EQ(r.point, c.point);
        EXPECT_EQ(r.offset, c.offset);
    }
}

TEST(SamplePolyline, Table) {
    const std::vector<Vec2> points{{0, 0}, {1, 0}, {1, 2}, {1, 2}};
    // Each entry is the distance along the line up to that point: 0, then 1, then 1 + 2 = 3, and 3
    // again for the repeated point.
    const std::vector<float> lengths{0, 1, 3, 3};  // last segment has zero length
    struct Case {
        const char* name;
        float s;
        Vec2 point, start, end;
    };
    // Distance 2 lies halfway between 1 and 3, which gives (1, 1). A distance that falls on an
    // inner vertex belongs to the segment starting there. At 3 and beyond the last segment is
    // reported, and its zero length must not turn the point into NaN.
    const Case cases[] = {
        {"below the first length", -1.0f, {0, 0}, {0, 0}, {1, 0}},
        {"inside the first segment", 0.5f, {0.5f, 0}, {0, 0}, {1, 0}},
        {"at an inner vertex", 1.0f, {1, 0}, {1, 0}, {1, 2}},
        {"inside the second segment", 2.0f, {1, 1}, {1, 0}, {1, 2}},
        {"at the end, zero-length last segment", 3.0f, {1, 2}, {1, 2}, {1, 2}},
        {"beyond the end", 7.0f, {1, 2}, {1, 2}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PolylineSample r = sample_polyline(points, lengths, c.s);
        EXPECT_EQ(r.point, c.point);
        EXPECT_EQ(r.segment_start, c.start);
        EXPECT_EQ(r.segment_end, c.end);
    }
}

TEST(SortKeyedCandidates, TotalOrderThenIndex) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The sign bit counts, so negative NaN comes first, -0 precedes +0, and positive NaN comes
    // last. The two keys of 1 are ordered by index, 2 before 5. A plain `<` could not place the
    // NaNs consistently.
    std::vector<KeyedCandidate> list{{5, 1.0f}, {4, 0.0f}, {3, -0.0f}, {2, 1.0f}, {9, -2.0f}, {1, nan}, {0, -nan}};
    sort_keyed_candidates(list);
    const std::uint64_t expected[] = {0, 9, 3, 4, 2, 5, 1};
    ASSERT_EQ(list.size(), std::size(expected));
    // Only the indices are compared, because a NaN key never equals itself.
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].index, expected[i]) << i;
}

}  // namespace
}  // namespace tv::editmesh
