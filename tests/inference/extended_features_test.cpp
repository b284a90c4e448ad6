// The extended face features: corner slots and the statistics of the edge
// rings through each face.

#include <cmath>

#include <gtest/gtest.h>

#include "fill_fixtures.h"
#include "inference/fill_scoring.h"

namespace tv::inference {
namespace {

using fixtures::OwnedFill;

RowMatrix extended_rows(const OwnedFill& fill) {
    const auto inputs = compute_fill_scoring_inputs(fill.view());
    EXPECT_TRUE(inputs);
    if (!inputs) return {};
    const auto rows = compute_extended_face_features(fill.view(), inputs->face_features);
    EXPECT_TRUE(rows);
    return rows ? *rows : RowMatrix();
}

double ring_lambda(int edges) { return 0.25 * std::log(1.0 + edges); }

struct RingColumns {
    double closed_share, lambda_mean, lambda_min, lambda_max;
};

void expect_ring_columns(const RowMatrix& rows, Eigen::Index face, RingColumns expected) {
    EXPECT_NEAR(rows(face, 55), expected.closed_share, 1e-6) << "face " << face;
    EXPECT_NEAR(rows(face, 56), expected.lambda_mean, 1e-6) << "face " << face;
    EXPECT_NEAR(rows(face, 57), expected.lambda_min, 1e-6) << "face " << face;
    EXPECT_NEAR(rows(face, 58), expected.lambda_max, 1e-6) << "face " << face;
}

TEST(ExtendedFeaturesTest, StripOfQuadsHasOneCrossRingAndShortSideRings) {
    const RowMatrix rows = extended_rows(fixtures::grid_fill(3, 1));
    ASSERT_EQ(rows.rows(), 3);
    // Four cross edges in one open ring, and two side edges (bottom, top)
    // in each quad's own ring: per face two edges of each.
    const double cross = ring_lambda(4), side = ring_lambda(2);
    for (Eigen::Index f = 0; f < 3; ++f) {
        expect_ring_columns(rows, f, {0.0, (cross + side) / 2, side, cross});
        EXPECT_EQ(rows(f, 59), 0.0f);  // open rings have no area
    }
}

TEST(ExtendedFeaturesTest, OGridHasOneClosedRingOfDiagonalEdges) {
    const RowMatrix rows = extended_rows(fixtures::o_grid_fill());
    ASSERT_EQ(rows.rows(), 5);
    const double five = ring_lambda(4);
    // The centre quad's sides are in the open rings; each outer quad has two
    // edges of the closed ring of joining edges and two in an open ring.
    expect_ring_columns(rows, 0, {0.0, five, five, five});
    EXPECT_EQ(rows(0, 59), 0.0f);
    for (Eigen::Index f = 1; f < 5; ++f) {
        expect_ring_columns(rows, f, {0.5, five, five, five});
        EXPECT_GT(rows(f, 59), 0.0f);
        EXPECT_NEAR(rows(f, 59), rows(1, 59), 1e-6);
    }
}

TEST(ExtendedFeaturesTest, TriangleEdgesAreRingsOfOneWithAnEmptyFourthSlot) {
    const RowMatrix rows = extended_rows(fixtures::unit_triangle());
    ASSERT_EQ(rows.rows(), 1);
    expect_ring_columns(rows, 0, {0.0, ring_lambda(1), ring_lambda(1), ring_lambda(1)});
    EXPECT_EQ(rows(0, 61), 0.0f);  // a ring of one edge has no spread
    for (int k = 0; k < 8; ++k) EXPECT_EQ(rows(0, 23 + 24 + k), 0.0f) << "slot 3 entry " << k;
    // Slot 0: the right-angle corner at the origin, on the boundary with two
    // edges; sides sqrt(2) after scaling by sqrt(area) = sqrt(0.5).
    const double s2 = std::sqrt(2.0);
    const std::vector<double> slot0{1, 0.25, 1, 0, s2, s2, std::hypot(1.0 / 3, 1.0 / 3) / std::sqrt(0.5), 0};
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(rows(0, 23 + k), slot0[static_cast<std::size_t>(k)], 1e-6) << k;
}

TEST(ExtendedFeaturesTest, SquareBoundaryKeepsTheFaceCentreDistance) {
    const OwnedFill fill = fixtures::grid_fill(2, 2);
    const auto inputs = compute_fill_scoring_inputs(fill.view());
    ASSERT_TRUE(inputs);
    const RowMatrix rows = extended_rows(fill);
    for (Eigen::Index f = 0; f < 4; ++f) {
        EXPECT_NEAR(rows(f, 19), inputs->face_features(f, 19), 1e-6);
        for (Eigen::Index i = 0; i < 23; ++i) {
            if (i != 19) {
                EXPECT_EQ(rows(f, i), inputs->face_features(f, i)) << i;
            }
        }
    }
    // The centre vertex (slot 2 of face 0 is (1, 1)) lies 0.5 from the
    // boundary after scaling by 2, at the area centroid.
    EXPECT_NEAR(rows(0, 23 + 16 + 7), 0.5, 1e-6);
    EXPECT_NEAR(rows(0, 23 + 16 + 6), 0.0, 1e-6);
}

TEST(ExtendedFeaturesTest, CentreDistanceUsesTheAreaCentroidNotTheVertexMean) {
    // Boundary vertices crowd on the bottom side, which moves their mean
    // but not the area centroid.
    OwnedFill fill;
    fill.points = {{0, 0}, {0.5f, 0}, {1, 0}, {1.5f, 0}, {2, 0}, {2, 2}, {0, 2}};
    fill.boundary = {0, 1, 2, 3, 4, 5, 6};
    fill.add_face({0, 1, 2, 6});
    fill.add_face({2, 3, 4, 5});
    fill.add_face({2, 5, 6});
    const auto inputs = compute_fill_scoring_inputs(fill.view());
    ASSERT_TRUE(inputs);
    const RowMatrix rows = extended_rows(fill);
    // Face 2's corners (1,0), (2,2), (0,2) have their mean at (1, 4/3); the
    // area centroid is (1, 1); scaled by 1/2.
    EXPECT_NEAR(rows(2, 19), (4.0 / 3 - 1) / 2, 1e-6);
    EXPECT_GT(std::abs(rows(2, 19) - inputs->face_features(2, 19)), 1e-3);
}

}  // namespace
}  // namespace tv::inference
