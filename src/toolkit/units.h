#pragma once

// Toolkit lengths are signed 32-bit fixed point in 1/256 logical pixel. They
// become whole device pixels only in shape and clip records: multiplied by
// the display scale, divided by 256, rounded half away from zero and
// saturated to 16 bits.

#include <cstdint>

#include "base/saturate.h"

namespace tv::toolkit {

using Length = std::int32_t;
inline constexpr Length kPixel = 256;

struct Point {
    Length x = 0;
    Length y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    Length w = 0;
    Length h = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Length x = 0;
    Length y = 0;
    Length w = 0;
    Length h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

inline std::int16_t device_pixels_i16(Length length, float scale) {
    return base::saturating_round<std::int16_t>(static_cast<double>(length) * scale / 256.0);
}

inline std::uint16_t device_pixels_u16(Length length, float scale) {
    return base::saturating_round<std::uint16_t>(static_cast<double>(length) * scale / 256.0);
}

// Logical pixels (a pointer position) to 1/256 px, rounded.
inline Length to_length(float pixels) { return base::saturating_round<Length>(static_cast<double>(pixels) * 256.0); }

}  // namespace tv::toolkit
