/*
 * Compares four ways of scaling a vector to unit length, on degenerate input and on ordinary
 * input. The two guarded variants fall back to zero or to the vector itself, while the two
 * unguarded ones let NaN through. Results that must be exact are compared by bit pattern, the rest
 * within a tolerance.
 */
#include "base/normalize.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace tv::base {
namespace {

constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr float kNaNF = std::numeric_limits<float>::quiet_NaN();

// Compares bits because == would call NaN unequal to itself and -0 equal to +0; a NaN vector
// handed back unchanged has to count as the same.
bool same_bits(Vec3 a, Vec3 b) {
    return std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
           std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y) &&
           std::bit_cast<std::uint32_t>(a.z) == std::bit_cast<std::uint32_t>(b.z);
}

bool has_nan(Vec3 v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

TEST(Normalize, DegenerateVectorsPerVariant) {
    struct Case {
        const char* name;
        Vec3 v;
        bool or_zero_gives_zero;  // normalize_or_zero
        bool or_self_gives_self;  // normalize_or_self
    };
    // For the huge vector, 3e19 squared is 9e38, above the float maximum of about 3.4e38, so the
    // squared length becomes infinite.
    const Case cases[] = {
        {"zero", {0.0f, 0.0f, 0.0f}, true, true},
        {"NaN", {kNaNF, 1.0f, 0.0f}, true, true},
        {"infinite", {kInfF, 0.0f, 0.0f}, true, false},
        {"huge (squared length overflows)", {3e19f, 4e19f, 0.0f}, true, false},
        {"tiny (reciprocal length overflows)", {1e-39f, 0.0f, 0.0f}, true, false},
        {"smallest normal", {std::numeric_limits<float>::min(), 0.0f, 0.0f}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 zero_guarded = normalize_or_zero(c.v);
        EXPECT_EQ(c.or_zero_gives_zero, same_bits(zero_guarded, {})) << zero_guarded.x;
        // A false flag only skips this check; it doesn't claim that normalize_or_self returns
        // something else.
        if (c.or_self_gives_self) {
            EXPECT_TRUE(same_bits(normalize_or_self(c.v), c.v));
        }
    }
    // The unguarded variants give NaN for a zero vector.
    EXPECT_TRUE(has_nan(normalize_unguarded({})));
    EXPECT_TRUE(has_nan(normalize_by_division({})));
}

TEST(Normalize, OrdinaryVectorsHaveUnitLength) {
    // The last two vectors are extreme but still work: their squared lengths, about 3e-30 and
    // 2.25e36, stay within the normal float range.
    const Vec3 vectors[] = {{3.0f, 4.0f, 0.0f}, {0.0f, 0.0f, -2.0f}, {1e-15f, 1e-15f, 1e-15f}, {1e18f, -1e18f, 5e17f}};
    for (Vec3 v : vectors) {
        for (Vec3 n : {normalize_or_zero(v), normalize_or_self(v), normalize_unguarded(v), normalize_by_division(v)}) {
            EXPECT_NEAR(vector_length(n), 1.0f, 1e-6f) << v.x << " " << v.y << " " << v.z;
        }
    }
    EXPECT_EQ(normalize_or_zero({3.0f, 4.0f, 0.0f}), (Vec3{0.6f, 0.8f, 0.0f}));
}

TEST(Normalize, DivisionAndReciprocalRoundApart) {
    // x / |v| and x · (1 / |v|) differ in the last bit for this vector, so the
    // two forms are not interchangeable where results are fixed to the bit.
    const Vec3 v{3.0f, 1.0f, 1.0f};
    EXPECT_EQ(normalize_by_division(v).x, 0x1.cf1f14p-1f);
    EXPECT_EQ(normalize_unguarded(v).x, 0x1.cf1f16p-1f);
    // Both guarded variants must match the reciprocal form to the bit, so moving either to
    // division would change its results.
    EXPECT_TRUE(same_bits(normalize_or_zero(v), normalize_unguarded(v)));
    EXPECT_TRUE(same_bits(normalize_or_self(v), normalize_unguarded(v)));
}

}  // namespace
}  // namespace tv::base
