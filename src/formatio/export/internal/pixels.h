#pragma once

// Float RGBA pixels to 8-bit samples, as every 8-bit image output writes
// them: clamped to 0..1 (NaN as 0), times 255, halves away from zero. No
// transfer curve is applied.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tv::formatio::internal {

inline std::uint8_t to_byte(float c) {
    if (!(c > 0.0f)) return 0;  // also NaN
    if (c >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::round(c * 255.0f));
}

// `channels` of 3 (alpha dropped) or 4 bytes per pixel, row by row.
inline std::vector<std::uint8_t> to_bytes(const std::vector<std::array<float, 4>>& pixels, int channels) {
    std::vector<std::uint8_t> out(pixels.size() * static_cast<std::size_t>(channels));
    std::uint8_t* at = out.data();
    for (const auto& p : pixels) {
        for (int c = 0; c < channels; ++c) *at++ = to_byte(p[c]);
    }
    return out;
}

}  // namespace tv::formatio::internal
