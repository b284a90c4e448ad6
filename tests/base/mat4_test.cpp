/*
 * Checks 4×4 matrix products, transforms and two inverse functions against results worked out by
 * hand. Matrices are written row by row and turned into column storage by from_rows, so the
 * expected values read like ordinary maths. Both inverse functions get the same inputs: they must
 * agree on invertible matrices and differ in how they report singular ones.
 */
#include "base/mat4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tv::base {
namespace {

// Rows as written on paper, stored as columns.
Mat4 from_rows(const float (&rows)[4][4]) {
    Mat4 m{};
    for (int r = 0; r < 4; ++r) {
        // Mat4 takes the column index first: a 10 written at rows[0][3] lands in m[3][0], where
        // the x translation lives.
        for (int c = 0; c < 4; ++c) m[c][r] = rows[r][c];
    }
    return m;
}

TEST(Mat4, MultiplyMatchesHandComputedProducts) {
    const Mat4 a = from_rows({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    const Mat4 b = from_rows({{2, 0, 0, 1}, {0, 3, 0, 2}, {0, 0, 4, 3}, {0, 0, 0, 1}});
    // Entry (0, 3) is 1·1 + 2·2 + 3·3 + 4·1 = 18. The reversed product below has other values, so
    // swapped operands can't pass.
    EXPECT_EQ(multiply(a, b), from_rows({{2, 6, 12, 18}, {10, 18, 28, 46}, {18, 30, 44, 74}, {26, 42, 60, 102}}));
    EXPECT_EQ(multiply(b, a), from_rows({{15, 18, 21, 24}, {41, 46, 51, 56}, {75, 82, 89, 96}, {13, 14, 15, 16}}));
    EXPECT_EQ(multiply(a, kIdentity4), a);
    EXPECT_EQ(multiply(kIdentity4, a), a);
}

TEST(Mat4, TransformsUseColumnThreeAsTranslation) {
    const Mat4 m = from_rows({{2, 0, 0, 10}, {0, 3, 0, 20}, {0, 0, 4, 30}, {1, 0, 0, 1}});
    // The point gets w = 1, so x is 2·1 + 10 = 12 and w is 1·1 + 1 = 2. transform_point returns
    // the same x, y and z without dividing by that w.
    EXPECT_EQ(transform_homogeneous(m, {1, 2, 3}), (Vec4{12, 26, 42, 2}));
    EXPECT_EQ(transform_point(m, {1, 2, 3}), (Vec3{12, 26, 42}));
}

TEST(Mat4, BothInversesInvertKnownMatrices) {
    struct Case {
        const char* name;
        Mat4 m;
        Mat4 inverse;
    };
    // In the general case the upper left block has determinant 4·6 - 7·2 = 10, which gives 6/10,
    // -7/10, -2/10 and 4/10.
    const Case cases[] = {
        {"identity", kIdentity4, kIdentity4},
        {"scale and translation", from_rows({{2, 0, 0, 4}, {0, 4, 0, -8}, {0, 0, 0.5f, 1}, {0, 0, 0, 1}}),
         from_rows({{0.5f, 0, 0, -2}, {0, 0.25f, 0, 2}, {0, 0, 2, -2}, {0, 0, 0, 1}})},
        {"quarter turn about z", from_rows({{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}),
         from_rows({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}})},
        {"general", from_rows({{4, 7, 0, 0}, {2, 6, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}),
         from_rows({{0.6f, -0.7f, 0, 0}, {-0.2f, 0.4f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mat4 cofactors = inverse(c.m);
        const std::optional<Mat4> eliminated = inverse_or_none(c.m);
        // Must stop the test on failure, since the loop below dereferences the optional.
        ASSERT_TRUE(eliminated);
        for (int col = 0; col < 4; ++col) {
            for (int row = 0; row < 4; ++row) {
                EXPECT_NEAR(cofactors[col][row], c.inverse[col][row], 1e-6f) << col << "," << row;
                EXPECT_NEAR((*eliminated)[col][row], c.inverse[col][row], 1e-6f) << col << "," << row;
            }
        }
    }
}

TEST(Mat4, SingularMatrices) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The second matrix has a row that is twice another (1·4 - 2·2 = 0). NaN counts as singular
    // too: inverse_or_none gives nothing, while inverse still returns a matrix, with a non-finite
    // first element.
    const Mat4 singular[] = {
        Mat4{},
        from_rows({{1, 2, 0, 0}, {2, 4, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}),
        from_rows({{nan, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}),
    };
    for (const Mat4& m : singular) {
        EXPECT_FALSE(inverse_or_none(m));
        EXPECT_FALSE(std::isfinite(inverse(m)[0][0]));
    }
}

}  // namespace
}  // namespace tv::base
