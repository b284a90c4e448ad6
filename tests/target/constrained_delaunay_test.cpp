/*
 * Runs constrained_delaunay on tiny point sets and checks its result: a list of index triples when
 * it accepts the input, an empty result when it refuses. Corner order within a triple is left
 * open, so the checks look for indices by membership or sort them first.
 */
#include "target/constrained_delaunay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace tv::target {
namespace {

using Triangle = std::array<std::uint32_t, 3>;
using Constraint = std::pair<std::uint32_t, std::uint32_t>;

// Any two distinct corners of a triangle share a side, so finding both indices in one triple is
// enough to prove the edge; a and b must differ.
bool has_edge(const std::vector<Triangle>& triangles, std::uint32_t a, std::uint32_t b) {
    return std::any_of(triangles.begin(), triangles.end(), [&](const Triangle& t) {
        const auto in = [&](std::uint32_t v) { return std::find(t.begin(), t.end(), v) != t.end(); };
        return in(a) && in(b);
    });
}

TEST(ConstrainedDelaunay, ConstraintsBecomeEdges) {
    // A square whose Delaunay diagonal is ambiguous; each constraint forces
    // its own diagonal.
    const std::vector<base::Vec2> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const Constraint& diagonal : {Constraint{0, 2}, Constraint{1, 3}}) {
        const auto triangles = constrained_delaunay(square, std::span(&diagonal, 1));
        ASSERT_TRUE(triangles);
        EXPECT_EQ(triangles->size(), 2U);
        EXPECT_TRUE(has_edge(*triangles, diagonal.first, diagonal.second));
    }
}

TEST(ConstrainedDelaunay, RefusalsAndRepeatedPoints) {
    const float nan = std::nanf("");
    const std::vector<base::Vec2> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Segments 0-2 and 1-3 meet at (0.5, 0.5), which is not an input point, so no triangulation of
    // these four points can hold both.
    const std::vector<Constraint> crossing = {{0, 2}, {1, 3}};
    EXPECT_FALSE(constrained_delaunay(square, crossing));
    // Index 4 is one past the last of the four points.
    const std::vector<Constraint> out_of_range = {{0, 4}};
    EXPECT_FALSE(constrained_delaunay(square, out_of_range));
    const std::vector<base::Vec2> with_nan = {{0, 0}, {1, 0}, {nan, 1}};
    EXPECT_FALSE(constrained_delaunay(with_nan, {}));

    // Point 3 repeats point 0: the triangle names the earlier index.
    const std::vector<base::Vec2> repeated = {{0, 0}, {1, 0}, {0, 1}, {0, 0}};
    const auto triangles = constrained_delaunay(repeated, {});
    ASSERT_TRUE(triangles);
    ASSERT_EQ(triangles->size(), 1U);
    std::array<std::uint32_t, 3> sorted = triangles->front();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::array<std::uint32_t, 3>{0, 1, 2}));
}

}  // namespace
}  // namespace tv::target
