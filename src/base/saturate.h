#pragma once

// Float to integer without undefined behaviour: NaN gives 0 and values
// outside the target type's range clamp to its ends. A plain cast of such a
// float is undefined in C++.

#include <cmath>
#include <concepts>
#include <limits>

namespace tv::base {

template <std::integral Int>
constexpr Int saturating_cast(float value) {
    if (std::isnan(value)) return 0;
    // The limits as floats are powers of two (or round to them), so a value
    // at or beyond them clamps and every value below casts exactly.
    constexpr float kLow = float(std::numeric_limits<Int>::min());
    constexpr float kHigh = float(std::numeric_limits<Int>::max());
    if (value <= kLow) return std::numeric_limits<Int>::min();
    if (value >= kHigh) return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

}  // namespace tv::base
