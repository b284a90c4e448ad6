#pragma once

#include <cstdint>
#include <cstring>

namespace tv::solver::internal {

// A signed key that orders floats by the IEEE 754 total order (-NaN < -inf
// < ... < -0 < +0 < ... < +inf < +NaN).
inline std::int32_t total_order_key(float f) {
    std::int32_t i;
    std::memcpy(&i, &f, sizeof i);
    return i ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(i >> 31) >> 1);
}

}  // namespace tv::solver::internal
