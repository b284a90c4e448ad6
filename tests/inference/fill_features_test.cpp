// The basic face features, the face adjacency and the global features of a
// fill, and the input checks that refuse a fill.

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "fill_fixtures.h"
#include "inference/fill_scoring.h"

namespace tv::inference {
namespace {

using fixtures::OwnedFill;

// Builds small fills by hand, runs them through compute_fill_scoring_inputs and compares the face
// rows, the adjacency and the globals with numbers worked out from the geometry. Expected rows are
// written in column order, so a new, dropped or moved feature shows up here by its index. The last
// part edits a fill from the fixtures and checks whether a result comes back at all, with accepted
// cases that show where two of the limits lie. Each test keeps its OwnedFill in a local while the
// view taken from it is in use.
void expect_row(const RowMatrix& m, Eigen::Index row, const std::vector<double>& expected) {
    // Stops this helper before m is read past its last column. ASSERT_EQ returns from the helper
    // alone, so the calling test still runs its remaining checks.
    ASSERT_EQ(static_cast<std::size_t>(m.cols()), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(m(row, static_cast<Eigen::Index>(i)), expected[i], 1e-5) << "feature " << i;
    }
}

// A triangle leaves the fourth slot of the groups sized for a quad at 0: its sides fill values 3
// to 6 as sqrt(2), sqrt(2), 2, 0, and its three vertices of degree 2 fill values 13 to 16 as 0.25,
// 0.25, 0.25, 0.
TEST(FillFeaturesTest, SingleTriangleRowAndGlobals) {
    const OwnedFill fill = fixtures::unit_triangle();
    const auto inputs = compute_fill_scoring_inputs(fill.view());
    ASSERT_TRUE(inputs);
    // Normalised by sqrt(area) = sqrt(0.5): the legs are sqrt(2), the
    // hypotenuse 2, the normalised area 1.
    const double s2 = std::sqrt(2.0);
    const double perimeter = 2.0 + 2.0 * s2;
    // Roundness is 4 * pi * area / perimeter^2, which is 1 for a circle. The scaled area is 1 and
    // drops out, leaving 12.566 / 23.314, about 0.539.
    const double roundness = 4.0 * std::numbers::pi / (perimeter * perimeter);
    expect_row(inputs->face_features, 0,
               {1,    0, perimeter, s2, s2, 2, 0,         0, std::sqrt(0.5), std::sqrt(0.5), 0, 0, 0, 0.25, 0.25,
                0.25, 0, 1,         1,  0,  0, roundness, 1});
    EXPECT_EQ(inputs->face_adjacency.rows(), 1);
    // A face without neighbours keeps a row of zeros; dividing that row by its neighbour count of
    // 0 would give NaN instead.
    EXPECT_EQ(inputs->face_adjacency(0, 0), 0.0f);
    // The first three globals agree with log(1 + count): one face gives log(2), three vertices or
    // three boundary entries give log(4). The fourth is 1 for a fill made of triangles and 0 for
    // the quad grid below.
    const std::array<double, 5> globals{std::log(2.0), std::log(4.0), std::log(4.0), 1.0, roundness};
    for (std::size_t i = 0; i < globals.size(); ++i) EXPECT_NEAR(inputs->global_features[i], globals[i], 1e-6) << i;
    EXPECT_FALSE(inputs->extended_face_features);
}

TEST(FillFeaturesTest, TwoByTwoGridRowsAndAdjacency) {
    const OwnedFill fill = fixtures::grid_fill(2, 2);
    const auto inputs = compute_fill_scoring_inputs(fill.view());
    ASSERT_TRUE(inputs);
    // Scaled by sqrt(area) = 2: sides 0.5, diagonals sqrt(0.5); each quad
    // has one corner of the loop (2 edges), two side vertices (3) and the
    // centre (4), two boundary edges and two neighbours.
    const double d = std::sqrt(0.5);
    // Values 13 to 16 are the vertex degrees over 8: 2/8, 3/8, 3/8, 4/8. Then come 3 of 4 vertices
    // on the loop, 2 of 4 edges on it, and further on 2 neighbours out of 4. The face centre (0.5,
    // 0.5) is (0.5, 0.5) away from the fill's centre (1, 1), which the scale of 2 turns into
    // hypot(0.25, 0.25).
    expect_row(inputs->face_features, 0, {0,     0,
                                          2,     0.5,
                                          0.5,   0.5,
                                          0.5,   0,
                                          0,     0,
                                          0,     d,
                                          d,     0.25,
                                          0.375, 0.375,
                                          0.5,   0.75,
                                          0.5,   std::hypot(0.25, 0.25),
                                          0.5,   std::numbers::pi / 4,
                                          0.25});
    RowMatrix expected(4, 4);
    // Filled row by row. Face 0 borders faces 1 and 2 and meets face 3 at the centre vertex only,
    // which does not count. Each row is divided by its two neighbours, so it sums to 1; 0.5 is
    // exact in a float and allows the comparison without a tolerance.
    expected << 0, .5, .5, 0, .5, 0, 0, .5, .5, 0, 0, .5, 0, .5, .5, 0;
    EXPECT_EQ(inputs->face_adjacency, expected);
    EXPECT_NEAR(inputs->global_features[3], 0.0, 1e-7);
    // The square loop has area 4 and perimeter 8, so its roundness is 4 * pi * 4 / 64 = pi / 4,
    // the same as that of each small quad.
    EXPECT_NEAR(inputs->global_features[4], std::numbers::pi / 4, 1e-6);
}

TEST(FillFeaturesTest, QuadsSharingTwoEdgesAreNeighboursOnce) {
    OwnedFill fill;
    fill.points = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 2}};
    fill.boundary = {0, 1, 4, 2, 3};
    fill.add_face({0, 1, 2, 3});
    // Shares the edges 0-1 and 1-2 with the first quad. The two quads overlap in the plane, which
    // is accepted: adjacency comes from vertex indices, not from positions.
    fill.add_face({0, 4, 2, 1});
    const auto inputs = compute_fill_scoring_inputs(fill.view());
    ASSERT_TRUE(inputs);
    // Counting the neighbour once per shared edge would still give 1 after the division by the row
    // sum, so the neighbour count in value 20 below is what tells the two apart.
    EXPECT_EQ(inputs->face_adjacency(0, 1), 1.0f);
    EXPECT_EQ(inputs->face_adjacency(1, 0), 1.0f);
    // One neighbour out of four possible ones; two shared edges counted separately would give 0.5.
    EXPECT_EQ(inputs->face_features(0, 20), 0.25f);
    EXPECT_EQ(inputs->face_features(1, 18), 0.5f);  // two of its edges are shared
}

TEST(FillFeaturesTest, SortedSlotsOfAQuadAreAscending) {
    OwnedFill skewed = fixtures::grid_fill(1, 1);
    skewed.points = {{0, 0}, {3, 0}, {4, 2}, {0, 1}};
    const auto inputs = compute_fill_scoring_inputs(skewed.view());
    ASSERT_TRUE(inputs);
    // Starts of the sorted groups in a face row. The test needs a quad: a triangle's unused last
    // slot is 0 and would break the ascending order.
    for (const int first : {3, 7, 11, 13}) {
        // The group at 11 holds the two diagonals, the others have one slot for each of four
        // corners or sides.
        const int count = first == 11 ? 2 : 4;
        for (int k = first + 1; k < first + count; ++k) {
            EXPECT_LE(inputs->face_features(0, k - 1), inputs->face_features(0, k)) << k;
        }
    }
}

// Pads the triangle with points that no face and no boundary entry uses. They all lie at (5, 5),
// so the accepted case also shows that unused and coincident points are no reason to refuse a
// fill.
OwnedFill fill_with_points(std::size_t count) {
    OwnedFill fill = fixtures::unit_triangle();
    // Vertex indices are std::uint8_t, so 0 to 255 can be addressed: 256 points still fit, a 257th
    // could not be named.
    fill.points.resize(count, base::Vec2{5, 5});
    return fill;
}

struct RefusedFill {
    const char* what;
    // A factory instead of a finished fill, so that each case builds its own copy inside the test
    // body and edits cannot leak between cases.
    std::function<OwnedFill()> make;
    // True for the cases that stay just inside a limit, false for those that must give no result.
    bool accepted;
};

class FillFeatureChecksTest : public testing::TestWithParam<RefusedFill> {};

TEST_P(FillFeatureChecksTest, AcceptsOrRefuses) {
    const OwnedFill fill = GetParam().make();
    EXPECT_EQ(compute_fill_scoring_inputs(fill.view()).has_value(), GetParam().accepted) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Cases, FillFeatureChecksTest,
                         testing::Values(RefusedFill{"256 points", [] { return fill_with_points(256); }, true},
                                         RefusedFill{"257 points", [] { return fill_with_points(257); }, false},
                                         RefusedFill{"boundary of two",
                                                     [] {
                                                         OwnedFill f = fixtures::unit_triangle();
                                                         // Two vertices enclose no area; a loop needs at
                                                         // least three.
                                                         f.boundary = {0, 1};
                                                         return f;
                                                     },
                                                     false},
                                         RefusedFill{"face of five corners",
                                                     [] {
                                                         OwnedFill f = fixtures::unit_triangle();
                                                         f.points.push_back({2, 2});
                                                         f.points.push_back({3, 3});
                                                         // The two added points make the indices 3 and 4
                                                         // valid, and the size of 5 matches the corner count,
                                                         // so it is the face size itself that is refused:
                                                         // faces have three or four corners.
                                                         f.corners = {0, 1, 3, 4, 2};
                                                         f.sizes = {5};
                                                         return f;
                                                     },
                                                     false},
                                         RefusedFill{"sizes not adding up to the corners",
                                                     [] {
                                                         OwnedFill f = fixtures::unit_triangle();
                                                         // Leaves four corners against a size sum of 3, so
                                                         // the last corner belongs to no face.
                                                         f.corners.push_back(0);
                                                         return f;
                                                     },
                                                     false},
                                         RefusedFill{"corner index out of range",
                                                     [] {
                                                         OwnedFill f = fixtures::unit_triangle();
                                                         // With three points the valid indices are 0 to 2, so
                                                         // 3 is the first one past the end.
                                                         f.corners[2] = 3;
                                                         return f;
                                                     },
                                                     false},
                                         RefusedFill{"NaN point",
                                                     [] {
                                                         OwnedFill f = fixtures::unit_triangle();
                                                         // NaN fails ordered comparisons, so a check written
                                                         // as "area <= 0" would let it through.
                                                         f.points[1].y = std::nanf("");
                                                         return f;
                                                     },
                                                     false},
                                         RefusedFill{"boundary on one line",
                                                     [] {
                                                         OwnedFill f = fixtures::unit_triangle();
                                                         // The loop area is 0, and the features are scaled by
                                                         // the square root of that area.
                                                         f.points = {{0, 0}, {1, 0}, {3, 0}};
                                                         return f;
                                                     },
                                                     false},
                                         RefusedFill{"boundary off a line by rounding only",
                                                     [] {
                                                         OwnedFill f = fixtures::unit_triangle();
                                                         // The area is 1 * 1e-6 / 2 = 5e-7, tiny but not
                                                         // zero. A tolerance added to the area check must
                                                         // stay below this value to keep the case accepted.
                                                         f.points = {{0, 0}, {1, 0}, {3, 1e-6f}};
                                                         return f;
                                                     },
                                                     true},
                                         RefusedFill{"boundary vertex twice",
                                                     [] {
                                                         OwnedFill f = fixtures::grid_fill(1, 1);
                                                         f.boundary = {0, 1, 3, 1};
                                                         return f;
                                                     },
                                                     false},
                                         RefusedFill{"face listing a vertex twice",
                                                     [] {
                                                         OwnedFill f = fixtures::grid_fill(1, 1);
                                                         // The face has an allowed size and valid indices,
                                                         // but three distinct vertices under a size of 4.
                                                         f.corners = {0, 1, 3, 1};
                                                         return f;
                                                     },
                                                     false},
                                         RefusedFill{"three faces on one edge",
                                                     [] {
                                                         OwnedFill f = fixtures::unit_triangle();
                                                         f.points.push_back({1, 1});
                                                         f.points.push_back({-1, -1});
                                                         // Together with the triangle's own face this puts
                                                         // three faces on edge 0-1, listed as 0-1, 1-0 and
                                                         // 0-1. The direction does not matter for the count,
                                                         // and an edge may join at most two faces.
                                                         f.add_face({1, 0, 3});
                                                         f.add_face({0, 1, 4});
                                                         return f;
                                                     },
                                                     false}));

}  // namespace
}  // namespace tv::inference
