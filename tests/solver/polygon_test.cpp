/*
 * Checks the polygon and segment helpers on small shapes whose answers can be worked out by hand.
 * The tests share one constant, a counter-clockwise unit square, and otherwise build their own
 * points, so their order does not matter. Where distance decides the answer, inputs are placed on
 * both sides of the tolerance.
 */
#include "solver/polygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tv::solver {
namespace {

using base::Vec2;
using base::Vec3;

// Listed counter-clockwise, which gives a signed area of +1; walking it backwards gives -1.
// Reversing these points would flip the expected signs.
const std::vector<Vec2> kSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};

TEST(PolygonTest, SignedArea) {
    EXPECT_EQ(polygon_signed_area(kSquare), 1.0f);
    EXPECT_EQ(polygon_signed_area(std::vector<Vec2>(kSquare.rbegin(), kSquare.rend())), -1.0f);
    EXPECT_EQ(polygon_signed_area({}), 0.0f);
    // The sign of this zero is pinned as well: EXPECT_EQ treats -0.0f and 0.0f as equal, so
    // signbit is needed to tell them apart.
    float two = polygon_signed_area(std::vector<Vec2>{{0, 0}, {1, 1}});
    EXPECT_EQ(two, 0.0f);
    EXPECT_TRUE(std::signbit(two));
}

TEST(PolygonTest, UnitNormal) {
    auto n = polygon_unit_normal(std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, (Vec3{0, 0, 1}));
    EXPECT_FALSE(polygon_unit_normal(std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));  // collinear
    EXPECT_FALSE(polygon_unit_normal(std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}}));
    EXPECT_FALSE(polygon_unit_normal(std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {NAN, 1, 0}}));
}

TEST(PolygonTest, ValidityWithClearance) {
    struct Case {
        const char* name;
        std::vector<Vec2> points;
        float tolerance;
        bool valid;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // In the two tolerance rows the vertex (1, 0.05) hangs 0.05 above the bottom edge, so 0.1
    // rejects it and 0.01 accepts it. In the spike row the edge from (1, 1) to (1, 0.5) runs back
    // over the one before it.
    const Case cases[] = {
        {"square", kSquare, 1e-6f, true},
        {"clockwise square", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 1e-6f, true},
        {"two points", {{0, 0}, {1, 0}}, 1e-6f, false},
        {"infinite point", {{0, 0}, {1, 0}, {inf, 1}}, 1e-6f, false},
        {"bow tie", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, 1e-6f, false},
        {"repeated point", {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, 1e-6f, false},
        {"spike back onto the previous edge", {{0, 0}, {1, 0}, {1, 1}, {1, 0.5f}, {0, 1}}, 1e-6f, false},
        {"edges closer than the tolerance", {{0, 0}, {2, 0}, {2, 1}, {1, 0.05f}, {0, 1}}, 0.1f, false},
        {"same, with a small tolerance", {{0, 0}, {2, 0}, {2, 1}, {1, 0.05f}, {0, 1}}, 0.01f, true},
        {"flat", {{0, 0.5f}, {0.5f, 0.5f}, {1, 0.5f}}, 1e-6f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(polygon_is_valid_with_clearance(c.points, c.tolerance), c.valid);
    }
}

TEST(PolygonTest, SegmentsWithinDistance) {
    EXPECT_TRUE(segments_within_distance({0, 0}, {1, 0}, {1, 0}, {2, 1}, 1e-6f));  // touching ends
    // The segments cross at (1, 1) while their ends stay about 1.41 from the other segment, so
    // measuring from end points alone would miss this.
    EXPECT_TRUE(segments_within_distance({0, 0}, {2, 2}, {0, 2}, {2, 0}, 0.0f));   // proper crossing
    EXPECT_FALSE(segments_within_distance({0, 0}, {1, 0}, {0, 0.5f}, {1, 0.5f}, 0.4f));
    EXPECT_TRUE(segments_within_distance({0, 0}, {1, 0}, {0, 0.5f}, {1, 0.5f}, 0.6f));
    EXPECT_TRUE(segments_within_distance({0, 0}, {1e-9f, 0}, {0, 0.1f}, {1, 0.1f}, 0.2f));  // short segment
}

TEST(PolygonTest, ContainsPointWithTolerance) {
    EXPECT_TRUE(polygon_contains_point_with_tolerance(kSquare, {0.5f, 0.5f}, 0.0f));
    EXPECT_FALSE(polygon_contains_point_with_tolerance(kSquare, {1.01f, 0.5f}, 0.001f));
    EXPECT_TRUE(polygon_contains_point_with_tolerance(kSquare, {1.0005f, 0.5f}, 0.001f));
    EXPECT_FALSE(polygon_contains_point_with_tolerance({}, {0, 0}, 1.0f));
    // Two points enclose no area, so the match has to come from the distance to the edge, 0.0005
    // against a tolerance of 0.001.
    EXPECT_TRUE(polygon_contains_point_with_tolerance(std::vector<Vec2>{{0, 0}, {1, 0}}, {0.5f, 0.0005f}, 0.001f));
}

}  // namespace
}  // namespace tv::solver
