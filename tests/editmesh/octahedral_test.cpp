#include "editmesh/octahedral.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace tv::editmesh {
namespace {

using base::Vec2;
using base::Vec3;

float length(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Exact decodings: the six axes sit at the centre, the corners and the
// edge midpoints of the square.
TEST(OctahedralNormal, DecodesTheAxesExactly) {
    struct Row {
        Vec2 encoded;
        Vec3 normal;
    };
    const Row rows[] = {
        {{0, 0}, {0, 0, 1}},   {{1, 0}, {1, 0, 0}},  {{-1, 0}, {-1, 0, 0}},  {{0, 1}, {0, 1, 0}},
        {{0, -1}, {0, -1, 0}}, {{1, 1}, {0, 0, -1}}, {{-1, -1}, {0, 0, -1}}, {{1, -1}, {0, 0, -1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.encoded.x << ", " << row.encoded.y);
        const Vec3 n = decode_octahedral_normal(row.encoded);
        EXPECT_FLOAT_EQ(n.x, row.normal.x);
        EXPECT_FLOAT_EQ(n.y, row.normal.y);
        EXPECT_FLOAT_EQ(n.z, row.normal.z);
    }
}

TEST(OctahedralNormal, EncodesTheAxesAndFoldsTheLowerHalf) {
    struct Row {
        Vec3 normal;
        Vec2 encoded;
    };
    const Row rows[] = {
        {{0, 0, 1}, {0, 0}},   {{0, 0, -1}, {1, 1}},          // a fold with x = y = 0 lands on the +,+ corner
        {{2, 0, 0}, {1, 0}},                                  // need not be unit length
        {{0, -3, 0}, {0, -1}}, {{-1, 0, -1}, {-1.0f, 0.5f}},  // lower half: ((1 - |y|) s(x), (1 - |x|) s(y))
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.normal.x << ", " << row.normal.y << ", " << row.normal.z);
        const Vec2 e = encode_octahedral_normal(row.normal);
        EXPECT_FLOAT_EQ(e.x, row.encoded.x);
        EXPECT_FLOAT_EQ(e.y, row.encoded.y);
    }
}

TEST(OctahedralNormal, DegenerateInputsEncodeAsUp) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    for (const Vec3 bad : {Vec3{0, 0, 0}, Vec3{nan, 0, 1}, Vec3{inf, 0, 0}, Vec3{-0.0f, -0.0f, -0.0f}}) {
        EXPECT_EQ(encode_octahedral_normal(bad), (Vec2{0, 0}));
    }
}

// Round trip over the whole sphere, both hemispheres and the fold seams
// (z = 0, x = 0, y = 0, negative zeros).
TEST(OctahedralNormal, RoundTripKeepsTheDirection) {
    std::vector<Vec3> normals = {{1, 1, 0},  {-1, 1, 0},     {1, -1, 0},     {-1, -1, 0},           {0, 1, -1},
                                 {1, 0, -1}, {-0.0f, 1, -1}, {1, -0.0f, -1}, {0.3f, -0.4f, -0.866f}};
    std::mt19937 random(7);
    std::normal_distribution<float> gauss;
    for (int i = 0; i < 2000; ++i) normals.push_back({gauss(random), gauss(random), gauss(random)});
    for (const Vec3 raw : normals) {
        const float l = length(raw);
        if (!(l > 1e-6f)) continue;
        const Vec3 unit = raw * (1.0f / l);
        const Vec2 e = encode_octahedral_normal(raw);
        ASSERT_LE(std::fabs(e.x), 1.0f);
        ASSERT_LE(std::fabs(e.y), 1.0f);
        const Vec3 back = decode_octahedral_normal(e);
        SCOPED_TRACE(testing::Message() << raw.x << ", " << raw.y << ", " << raw.z);
        EXPECT_NEAR(length(back), 1.0f, 1e-6f);
        EXPECT_NEAR(back.x, unit.x, 1e-5f);
        EXPECT_NEAR(back.y, unit.y, 1e-5f);
        EXPECT_NEAR(back.z, unit.z, 1e-5f);
    }
}

// Pairs outside the square (damaged files) still decode to unit vectors.
TEST(OctahedralNormal, AnyFinitePairDecodesToAUnitVector) {
    for (const Vec2 e : {Vec2{2, 0}, Vec2{-3, 5}, Vec2{0.5f, 0.5f}, Vec2{100, -50}, Vec2{-0.0f, -0.0f}}) {
        const Vec3 n = decode_octahedral_normal(e);
        EXPECT_NEAR(length(n), 1.0f, 1e-5f) << e.x << ", " << e.y;
    }
}

}  // namespace
}  // namespace tv::editmesh
