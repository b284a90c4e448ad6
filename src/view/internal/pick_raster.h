#pragma once

// The pick buffer's rule for one triangle, and a fast way to apply it.
//
// A pixel belongs to triangle (a, b, c) when its centre passes the
// barycentric test of centre_in_triangle, in floats, among the pixels from
// the floor of the corners' least coordinate to the ceiling of their
// greatest, clamped to the buffer. The pick answers are pinned to that
// test's floats, rounding included, so the test stays as it is; what is
// fast is choosing which centres to put to it.
//
// Rounding lets the test take a centre slightly outside the triangle, but
// not far for a triangle whose corner a is not thin (den, the square of
// cross(e1, e2), at least d11 * d22 / 16: an angle at a between 14.4 and
// 165.6 degrees). With roundoff u = 2^-24, each rounded step of q1, q2,
// d11, d22, d12 and the numerators moves u and v by a few u times |q| /
// sin^2 of that angle in units of their edges, and den is off by at most
// 12 u * 16 of itself; together a taken centre lies within about 3000 u |q|
// = 1.8e-4 |q| of the triangle, q being the centre less a. For a triangle
// whose box is at most 8 px a side, a centre d outside the box has |q| <=
// d + 11.4, so it is taken only for d below 0.0021 px: a margin of 1/32 px
// leaves a factor of fifteen. Such triangles therefore test only the
// centres inside their box widened by the margin: a sub-pixel triangle one
// or two instead of the four to eight of its range, often none. Thin or
// larger triangles, edges shorter than 2^-20 px (where underflow would
// enter) and buffers of 2^22 px or more a side (where column + 0.5 rounds)
// test their whole range. tests/view/pick_raster_test.cpp compares both
// ways on random, thin and tiny triangles.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/saturate.h"
#include "base/vec.h"
#include "editmesh/wide_lanes.h"

namespace tv::view::internal {

// A triangle as the test sees it: edges from a and their products.
struct PickTriangle {
    base::Vec2 a;
    base::Vec2 e1, e2;
    float d11 = 0.0f, d22 = 0.0f, d12 = 0.0f, denominator = 0.0f;
};

// False for a degenerate triangle (or non-finite corners): it owns no pixel.
inline bool set_up_pick_triangle(base::Vec2 a, base::Vec2 b, base::Vec2 c, PickTriangle& t) {
    t.a = a;
    t.e1 = {b.x - a.x, b.y - a.y};
    t.e2 = {c.x - a.x, c.y - a.y};
    t.d11 = t.e1.x * t.e1.x + t.e1.y * t.e1.y;
    t.d22 = t.e2.x * t.e2.x + t.e2.y * t.e2.y;
    t.d12 = t.e1.x * t.e2.x + t.e1.y * t.e2.y;
    t.denominator = t.d11 * t.d22 - t.d12 * t.d12;
    return t.denominator != 0.0f && std::isfinite(t.denominator);
}

// The rule for one pixel centre (column + 0.5, row + 0.5), in the
// operations and order of fill_pick_triangle's lanes.
inline bool centre_in_triangle(const PickTriangle& t, std::int64_t column, std::int64_t row) {
    const float qx = static_cast<float>(column) + 0.5f - t.a.x;
    const float qy = static_cast<float>(row) + 0.5f - t.a.y;
    const float q1 = qx * t.e1.x + qy * t.e1.y, q2 = qx * t.e2.x + qy * t.e2.y;
    const float u = (t.d22 * q1 - t.d12 * q2) / t.denominator;
    const float v = (t.d11 * q2 - t.d12 * q1) / t.denominator;
    return u >= 0.0f && v >= 0.0f && u + v <= 1.0f;
}

// Pixels [x0, x1] x [y0, y1], inclusive; empty when x0 > x1 or y0 > y1.
struct PixelRange {
    std::int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
};

// The pixels the rule tests: floor of the least corner coordinate to the
// ceiling of the greatest, clamped into the buffer.
inline PixelRange tested_range(base::Vec2 a, base::Vec2 b, base::Vec2 c, std::uint32_t width, std::uint32_t height) {
    const auto clamp_to = [](float value, std::uint32_t size) {
        return std::clamp<std::int64_t>(base::saturating_cast<std::int64_t>(value), 0, std::int64_t{size} - 1);
    };
    return {clamp_to(std::floor(std::min({a.x, b.x, c.x})), width),
            clamp_to(std::ceil(std::max({a.x, b.x, c.x})), width),
            clamp_to(std::floor(std::min({a.y, b.y, c.y})), height),
            clamp_to(std::ceil(std::max({a.y, b.y, c.y})), height)};
}

inline constexpr float kCandidateMargin = 1.0f / 32.0f;
inline constexpr float kCandidateTriangleSide = 8.0f;
inline constexpr std::uint32_t kCandidateBufferSide = 1u << 22;

// `range` narrowed to the centres within kCandidateMargin of the corners'
// box where the triangle is well shaped (see the head of this file).
inline PixelRange candidate_range(const PickTriangle& t, base::Vec2 b, base::Vec2 c, PixelRange range,
                                  std::uint32_t width, std::uint32_t height) {
    const base::Vec2 a = t.a;
    const float low_x = std::min({a.x, b.x, c.x}), high_x = std::max({a.x, b.x, c.x});
    const float low_y = std::min({a.y, b.y, c.y}), high_y = std::max({a.y, b.y, c.y});
    const bool well_shaped = t.d11 >= 0x1p-40f && t.d22 >= 0x1p-40f && 16.0f * t.denominator >= t.d11 * t.d22 &&
                             high_x - low_x <= kCandidateTriangleSide && high_y - low_y <= kCandidateTriangleSide;
    if (!well_shaped || width >= kCandidateBufferSide || height >= kCandidateBufferSide) return range;
    // In doubles, where the float corners and the margin add exactly.
    const auto first_centre = [](float low) {
        return base::saturating_cast<std::int64_t>(std::ceil(double{low} - kCandidateMargin - 0.5));
    };
    const auto last_centre = [](float high) {
        return base::saturating_cast<std::int64_t>(std::floor(double{high} + kCandidateMargin - 0.5));
    };
    range.x0 = std::max(range.x0, first_centre(low_x));
    range.x1 = std::min(range.x1, last_centre(high_x));
    range.y0 = std::max(range.y0, first_centre(low_y));
    range.y1 = std::min(range.y1, last_centre(high_y));
    return range;
}

// Calls write(column, row) for every pixel of the `range` whose centre
// passes centre_in_triangle, row by row, four centres at a time: each lane
// runs the operations of one centre's test in the same order, so the same
// floats decide.
template <class Write>
void write_covered_pixels(const PickTriangle& t, PixelRange range, const Write& write) {
    using editmesh::V4;
    using editmesh::V4i;
    const auto splat = [](float x) { return V4{x, x, x, x}; };
    const V4 zero = splat(0.0f), one = splat(1.0f), den = splat(t.denominator);
    const V4 e1x = splat(t.e1.x), e1y = splat(t.e1.y), e2x = splat(t.e2.x), e2y = splat(t.e2.y);
    const V4 s11 = splat(t.d11), s22 = splat(t.d22), s12 = splat(t.d12);
    for (std::int64_t py = range.y0; py <= range.y1; ++py) {
        const V4 qy = splat(static_cast<float>(py) + 0.5f - t.a.y);
        for (std::int64_t px = range.x0; px <= range.x1; px += 4) {
            const auto column = static_cast<float>(px);
            const V4 qx = V4{column, column + 1.0f, column + 2.0f, column + 3.0f} + splat(0.5f) - splat(t.a.x);
            const V4 q1 = qx * e1x + qy * e1y, q2 = qx * e2x + qy * e2y;
            const V4 u = (s22 * q1 - s12 * q2) / den;
            const V4 v = (s11 * q2 - s12 * q1) / den;
            const V4i inside = (u >= zero) & (v >= zero) & (u + v <= one);
            unsigned lanes = editmesh::lane_mask(inside);
            if (range.x1 - px < 3) lanes &= (1u << (range.x1 - px + 1)) - 1;
            for (; lanes != 0; lanes &= lanes - 1) write(px + __builtin_ctz(lanes), py);
        }
    }
}

// The rule applied to triangle (a, b, c) in a width x height buffer:
// write(column, row) for each pixel it owns.
template <class Write>
void fill_pick_triangle(base::Vec2 a, base::Vec2 b, base::Vec2 c, std::uint32_t width, std::uint32_t height,
                        const Write& write) {
    PickTriangle t;
    if (!set_up_pick_triangle(a, b, c, t)) return;
    const PixelRange range = candidate_range(t, b, c, tested_range(a, b, c, width, height), width, height);
    write_covered_pixels(t, range, write);
}

}  // namespace tv::view::internal
