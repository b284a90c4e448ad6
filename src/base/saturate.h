#pragma once

// Float to integer conversion for every subsystem. A plain cast of a float
// that is NaN or outside the target type's range is undefined behaviour in
// C++, so every conversion of a computed float goes through here: NaN gives
// 0 and values outside the range clamp to its ends. Fractions are truncated
// toward zero like a cast; round first where rounding is wanted.

#include <cmath>
#include <concepts>
#include <limits>

namespace tv::base {

template <std::integral Int, std::floating_point Float>
constexpr Int saturating_cast(Float value) {
    if (std::isnan(value)) return 0;
    // The bounds as floats: the upper one (2^k - 1) may not be representable
    // and rounds up to 2^k, so the comparison uses >= against 2^k.
    constexpr Float lowest = static_cast<Float>(std::numeric_limits<Int>::lowest());
    constexpr Float upper_exclusive = static_cast<Float>(std::numeric_limits<Int>::max() / 2 + 1) * Float(2);
    if (value <= lowest) return std::numeric_limits<Int>::lowest();
    if (value >= upper_exclusive) return std::numeric_limits<Int>::max();
    return static_cast<Int>(value);
}

// Rounds half away from zero, then converts as saturating_cast does.
template <std::integral Int, std::floating_point Float>
Int saturating_round(Float value) {
    return saturating_cast<Int>(std::round(value));
}

}  // namespace tv::base
