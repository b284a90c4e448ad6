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

// The box of a triangle's corners.
struct CornerBox {
    float low_x = 0.0f, high_x = 0.0f, low_y = 0.0f, high_y = 0.0f;
};

inline CornerBox corner_box(base::Vec2 a, base::Vec2 b, base::Vec2 c) {
    return {std::min({a.x, b.x, c.x}), std::max({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::max({a.y, b.y, c.y})};
}

// The pixels the rule tests: floor of the least corner coordinate to the
// ceiling of the greatest, clamped into the buffer.
inline PixelRange tested_range(const CornerBox& box, std::uint32_t width, std::uint32_t height) {
    const auto clamp_to = [](float value, std::uint32_t size) {
        return std::clamp<std::int64_t>(base::saturating_cast<std::int64_t>(value), 0, std::int64_t{size} - 1);
    };
    return {clamp_to(std::floor(box.low_x), width), clamp_to(std::ceil(box.high_x), width),
            clamp_to(std::floor(box.low_y), height), clamp_to(std::ceil(box.high_y), height)};
}

inline constexpr double kCandidateMargin = 1.0 / 32.0;
inline constexpr float kCandidateTriangleSide = 8.0f;
inline constexpr std::uint32_t kCandidateBufferSide = 1u << 22;

// Whether only the centres near the corners' box need the test (see the
// head of this file).
inline bool narrows_to_box(const PickTriangle& t, const CornerBox& box, std::uint32_t width, std::uint32_t height) {
    return t.d11 >= 0x1p-40f && t.d22 >= 0x1p-40f && 16.0f * t.denominator >= t.d11 * t.d22 &&
           box.high_x - box.low_x <= kCandidateTriangleSide && box.high_y - box.low_y <= kCandidateTriangleSide &&
           width < kCandidateBufferSide && height < kCandidateBufferSide;
}

// tested_range narrowed to the centres within kCandidateMargin of the box,
// for a triangle that narrows_to_box. The first centre at or above
// low - margin is never left of floor(low), nor the last one at or below
// high + margin right of ceil(high), so the buffer's edges are the only
// other bounds. In doubles, where the float corners and the margin add
// exactly; rounded by truncation (floor and ceil are library calls without
// SSE4.1), after clamping into a range where that is exact.
inline PixelRange candidate_range(const CornerBox& box, std::uint32_t width, std::uint32_t height) {
    const auto first = [](float low, std::uint32_t size) {
        const double at = std::clamp(double{low} - kCandidateMargin - 0.5, -1.0, static_cast<double>(size));
        const auto whole = static_cast<std::int64_t>(at);  // towards zero
        return std::max<std::int64_t>(whole + (static_cast<double>(whole) < at ? 1 : 0), 0);
    };
    const auto last = [](float high, std::uint32_t size) {
        const double at = std::clamp(double{high} + kCandidateMargin - 0.5, -1.0, static_cast<double>(size));
        const auto whole = static_cast<std::int64_t>(at);
        return std::min<std::int64_t>(whole - (static_cast<double>(whole) > at ? 1 : 0), std::int64_t{size} - 1);
    };
    return {first(box.low_x, width), last(box.high_x, width), first(box.low_y, height), last(box.high_y, height)};
}

// The test of four centres, lane k at (columns[k] + 0.5, rows[k] + 0.5):
// each lane runs the operations of centre_in_triangle in the same order, so
// the same floats decide. Bit k of the result is set when centre k is in.
[[gnu::always_inline]] inline unsigned centres_in_triangle(const PickTriangle& t, editmesh::V4 columns,
                                                           editmesh::V4 rows) {
    using editmesh::V4;
    using editmesh::V4i;
    const auto splat = [](float x) { return V4{x, x, x, x}; };
    const V4 qx = columns + splat(0.5f) - splat(t.a.x), qy = rows + splat(0.5f) - splat(t.a.y);
    const V4 q1 = qx * splat(t.e1.x) + qy * splat(t.e1.y), q2 = qx * splat(t.e2.x) + qy * splat(t.e2.y);
    const V4 den = splat(t.denominator);
    const V4 u = (splat(t.d22) * q1 - splat(t.d12) * q2) / den;
    const V4 v = (splat(t.d11) * q2 - splat(t.d12) * q1) / den;
    const V4i inside = (u >= splat(0.0f)) & (v >= splat(0.0f)) & (u + v <= splat(1.0f));
    return editmesh::lane_mask(inside);
}

// Calls write(column, row) for every pixel of `range` whose centre passes
// centre_in_triangle: a range of up to four pixels as one set of lanes,
// larger ones row by row, four centres at a time.
template <class Write>
void write_covered_pixels(const PickTriangle& t, PixelRange range, const Write& write) {
    using editmesh::V4;
    if (range.x0 > range.x1 || range.y0 > range.y1) return;
    const std::int64_t columns = range.x1 - range.x0 + 1, rows = range.y1 - range.y0 + 1;
    if (columns * rows <= 4) {
        // Lane k's column and row offsets for ranges 1 to 4 columns wide
        // (k % columns and k / columns, without a division).
        static constexpr std::int8_t kColumnOf[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 0}, {0, 1, 2, 3}};
        static constexpr std::int8_t kRowOf[4][4] = {{0, 1, 2, 3}, {0, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}};
        std::int64_t x[4], y[4];
        for (std::size_t k = 0; k < 4; ++k) {
            x[k] = range.x0 + kColumnOf[columns - 1][k];
            y[k] = range.y0 + std::min<std::int64_t>(kRowOf[columns - 1][k], rows - 1);
        }
        const V4 xs = {static_cast<float>(x[0]), static_cast<float>(x[1]), static_cast<float>(x[2]),
                       static_cast<float>(x[3])};
        const V4 ys = {static_cast<float>(y[0]), static_cast<float>(y[1]), static_cast<float>(y[2]),
                       static_cast<float>(y[3])};
        unsigned lanes = centres_in_triangle(t, xs, ys) & ((1u << (columns * rows)) - 1);
        for (; lanes != 0; lanes &= lanes - 1) {
            const int k = __builtin_ctz(lanes);
            write(x[k], y[k]);
        }
        return;
    }
    for (std::int64_t py = range.y0; py <= range.y1; ++py) {
        const auto row = static_cast<float>(py);
        for (std::int64_t px = range.x0; px <= range.x1; px += 4) {
            const auto column = static_cast<float>(px);
            unsigned lanes =
                centres_in_triangle(t, V4{column, column + 1.0f, column + 2.0f, column + 3.0f}, V4{row, row, row, row});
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
    const CornerBox box = corner_box(a, b, c);
    const bool narrow = narrows_to_box(t, box, width, height);
    write_covered_pixels(t, narrow ? candidate_range(box, width, height) : tested_range(box, width, height), write);
}

// candidate_range of four boxes at once, in floats: the same ranges for
// buffers below 2^18 px a side. There low - 1/32 - 1/2 is exact in floats
// wherever low is at least 17/32 (a multiple of low's ulp, below low), and
// below that every first centre is 0 whatever the rounding; high - 1/2 +
// 1/32 likewise wherever high is at least 15/32, and below that every last
// centre is -1; larger values clamp to the buffer as they do in doubles.
inline constexpr std::uint32_t kLaneCandidateBufferSide = 1u << 18;

struct CandidateRanges {
    editmesh::V4i x0, x1, y0, y1;
};

inline CandidateRanges candidate_ranges(editmesh::V4 low_x, editmesh::V4 high_x, editmesh::V4 low_y,
                                        editmesh::V4 high_y, std::uint32_t width, std::uint32_t height) {
    using editmesh::V4;
    using editmesh::V4i;
    static_assert(kCandidateMargin == 1.0 / 32.0, "the lanes' constants below");
    const auto splat = [](float x) { return V4{x, x, x, x}; };
    const auto clamp = [&](V4 v, float size) {
        const V4 low = splat(-1.0f), high = splat(size);
        v = v < low ? low : v;
        return v > high ? high : v;
    };
    const auto first = [&](V4 low, std::uint32_t size) {
        const V4 at = clamp(low - splat(17.0f / 32.0f), static_cast<float>(size));
        V4i whole = __builtin_convertvector(at, V4i);  // towards zero
        whole -= __builtin_convertvector(whole, V4) < at;  // a comparison holds as -1
        return whole < 0 ? V4i{} : whole;
    };
    const auto last = [&](V4 high, std::uint32_t size) {
        const V4 at = clamp(high - splat(15.0f / 32.0f), static_cast<float>(size));
        V4i whole = __builtin_convertvector(at, V4i);
        whole += __builtin_convertvector(whole, V4) > at;
        const auto top = static_cast<std::int32_t>(size) - 1;
        return whole > top ? V4i{top, top, top, top} : whole;
    };
    return {first(low_x, width), last(high_x, width), first(low_y, height), last(high_y, height)};
}

// fill_pick_triangle for many triangles in turn, each with its mark:
// write(column, row, mark) for each pixel each owns, triangle after
// triangle in the order they came. Four triangles are set up at a time,
// each lane in the operations and order of set_up_pick_triangle,
// corner_box and candidate_margin (so in the same floats), and their
// ranges narrowed by candidate_ranges; then each writes its pixels as
// write_covered_pixels does.
template <class Write>
class PickFill {
public:
    PickFill(std::uint32_t width, std::uint32_t height, const Write& write)
        : width_(width), height_(height), write_(write) {}
    PickFill(const PickFill&) = delete;
    PickFill& operator=(const PickFill&) = delete;
    ~PickFill() { flush(); }

    void triangle(base::Vec2 a, base::Vec2 b, base::Vec2 c, std::uint32_t mark) {
        waiting_[count_] = {a, b, c, mark};
        if (++count_ == 4) fill_four();
    }

    // Fills the triangles that wait.
    void flush() {
        for (std::size_t k = 0; k < count_; ++k) {
            const Waiting& w = waiting_[k];
            fill_pick_triangle(w.a, w.b, w.c, width_, height_, [&](std::int64_t x, std::int64_t y) { write_(x, y, w.mark); });
        }
        count_ = 0;
    }

private:
    struct Waiting {
        base::Vec2 a, b, c;
        std::uint32_t mark = 0;
    };

    void fill_four() {
        using editmesh::V4;
        using editmesh::V4i;
        count_ = 0;
        if (width_ >= kLaneCandidateBufferSide || height_ >= kLaneCandidateBufferSide) {
            count_ = 4;
            flush();
            return;
        }
        const auto lanes = [&](auto field) {
            return V4{field(waiting_[0]), field(waiting_[1]), field(waiting_[2]), field(waiting_[3])};
        };
        const V4 ax = lanes([](const Waiting& w) { return w.a.x; }), ay = lanes([](const Waiting& w) { return w.a.y; });
        const V4 bx = lanes([](const Waiting& w) { return w.b.x; }), by = lanes([](const Waiting& w) { return w.b.y; });
        const V4 cx = lanes([](const Waiting& w) { return w.c.x; }), cy = lanes([](const Waiting& w) { return w.c.y; });
        const V4 e1x = bx - ax, e1y = by - ay, e2x = cx - ax, e2y = cy - ay;
        const V4 d11 = e1x * e1x + e1y * e1y, d22 = e2x * e2x + e2y * e2y, d12 = e1x * e2x + e1y * e2y;
        const V4 den = d11 * d22 - d12 * d12;
        const V4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
        // den - den is 0 exactly where den is finite.
        const unsigned valid = editmesh::lane_mask((den != zero) & (den - den == zero));
        const auto lane_min = [](V4 x, V4 y) { return y < x ? y : x; };
        const auto lane_max = [](V4 x, V4 y) { return x < y ? y : x; };
        const V4 low_x = lane_min(lane_min(ax, bx), cx), high_x = lane_max(lane_max(ax, bx), cx);
        const V4 low_y = lane_min(lane_min(ay, by), cy), high_y = lane_max(lane_max(ay, by), cy);
        const V4 tiny = {0x1p-40f, 0x1p-40f, 0x1p-40f, 0x1p-40f};
        const V4 side = {kCandidateTriangleSide, kCandidateTriangleSide, kCandidateTriangleSide, kCandidateTriangleSide};
        const V4 sixteen = {16.0f, 16.0f, 16.0f, 16.0f};
        const unsigned narrow = editmesh::lane_mask((d11 >= tiny) & (d22 >= tiny) & (sixteen * den >= d11 * d22) &
                                                    (high_x - low_x <= side) & (high_y - low_y <= side));
        const CandidateRanges ranges = candidate_ranges(low_x, high_x, low_y, high_y, width_, height_);
        for (int k = 0; k < 4; ++k) {
            if ((valid >> k & 1u) == 0) continue;
            const PickTriangle t{{ax[k], ay[k]}, {e1x[k], e1y[k]}, {e2x[k], e2y[k]}, d11[k], d22[k], d12[k], den[k]};
            const PixelRange range = (narrow >> k & 1u) != 0
                                         ? PixelRange{ranges.x0[k], ranges.x1[k], ranges.y0[k], ranges.y1[k]}
                                         : tested_range({low_x[k], high_x[k], low_y[k], high_y[k]}, width_, height_);
            const std::uint32_t mark = waiting_[k].mark;
            write_covered_pixels(t, range, [&](std::int64_t x, std::int64_t y) { write_(x, y, mark); });
        }
    }

    std::uint32_t width_, height_;
    const Write& write_;
    Waiting waiting_[4];
    std::size_t count_ = 0;
};

}  // namespace tv::view::internal
