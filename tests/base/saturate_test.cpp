/*
 * Checks conversion from floating point to integers that clamps to the target's range instead of
 * overflowing, with NaN giving zero. saturating_cast drops the fraction and saturating_round
 * rounds halves away from zero.
 */
#include "base/saturate.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace tv::base {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Saturate, NaNGivesZeroAndRangeEndsClamp) {
    EXPECT_EQ(saturating_cast<std::int16_t>(kNaN), 0);
    EXPECT_EQ(saturating_cast<std::uint8_t>(-kNaN), 0);
    EXPECT_EQ(saturating_cast<std::int16_t>(kInf), 32767);
    EXPECT_EQ(saturating_cast<std::int16_t>(-kInf), -32768);
    EXPECT_EQ(saturating_cast<std::uint8_t>(-3.0), 0);
    EXPECT_EQ(saturating_cast<std::uint8_t>(255.9), 255);
    EXPECT_EQ(saturating_cast<std::uint8_t>(256.0), 255);
    EXPECT_EQ(saturating_cast<std::int32_t>(2147483647.0), 2147483647);
    EXPECT_EQ(saturating_cast<std::int32_t>(3e9f), 2147483647);
    EXPECT_EQ(saturating_cast<std::int32_t>(-3e9f), std::numeric_limits<std::int32_t>::lowest());
    EXPECT_EQ(saturating_cast<std::int64_t>(1e30), std::numeric_limits<std::int64_t>::max());
    // This double is 2^64, one above the largest value. The float below likewise rounds up to
    // 2^32, so both reach their result by clamping.
    EXPECT_EQ(saturating_cast<std::uint64_t>(1.8446744073709552e19), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(saturating_cast<std::uint32_t>(4294967295.0f), 4294967295u);
}

TEST(Saturate, InRangeTruncatesOrRoundsHalfAwayFromZero) {
    EXPECT_EQ(saturating_cast<int>(2.9), 2);
    EXPECT_EQ(saturating_cast<int>(-2.9), -2);
    EXPECT_EQ(saturating_round<int>(2.5), 3);
    EXPECT_EQ(saturating_round<int>(-2.5), -3);
    // Rounding comes before clamping: 32767.5 becomes 32768, then 32767, and -32768.6 becomes
    // -32769, then -32768.
    EXPECT_EQ(saturating_round<std::int16_t>(32767.5f), 32767);
    EXPECT_EQ(saturating_round<std::int16_t>(-32768.6f), -32768);
}

}  // namespace
}  // namespace tv::base
