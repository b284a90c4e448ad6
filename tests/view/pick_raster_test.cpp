// The pick buffer's triangle fill against its rule applied plainly: every
// pixel of the tested range put to centre_in_triangle. The fill tests only
// the centres near a small, well-shaped triangle's box; on sub-pixel,
// thin, off-buffer and edge-straddling triangles it must own exactly the
// pixels the plain rule owns.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "view/internal/pick_raster.h"

namespace tv::view {
namespace pick_raster_test {

using base::Vec2;
using Pixels = std::set<std::pair<std::int64_t, std::int64_t>>;

constexpr std::uint32_t kWidth = 64, kHeight = 48;

Pixels plain_rule(Vec2 a, Vec2 b, Vec2 c) {
    Pixels owned;
    internal::PickTriangle t;
    if (!internal::set_up_pick_triangle(a, b, c, t)) return owned;
    const internal::PixelRange range = internal::tested_range(internal::corner_box(a, b, c), kWidth, kHeight);
    for (std::int64_t y = range.y0; y <= range.y1; ++y) {
        for (std::int64_t x = range.x0; x <= range.x1; ++x) {
            if (internal::centre_in_triangle(t, x, y)) owned.insert({x, y});
        }
    }
    return owned;
}

Pixels filled(Vec2 a, Vec2 b, Vec2 c) {
    Pixels owned;
    internal::fill_pick_triangle(a, b, c, kWidth, kHeight, [&](std::int64_t x, std::int64_t y) {
        EXPECT_TRUE(owned.insert({x, y}).second) << "pixel written twice";
    });
    return owned;
}

// A float a few ulps from `value`, so that centres fall right on or beside
// edges and corners.
float nudged(float value, std::mt19937& rng) {
    std::uniform_int_distribution<int> steps(-3, 3);
    for (int n = steps(rng); n != 0; n += n > 0 ? -1 : 1) value = std::nextafter(value, n > 0 ? 1e9f : -1e9f);
    return value;
}

struct TriangleKind {
    const char* name;
    // Corners of one triangle of the kind, drawn from `rng`.
    Vec2 (*corner)(Vec2 anchor, std::mt19937& rng);
    float anchor_low, anchor_high;
};

TEST(PickRaster, TheFillOwnsWhatThePlainRuleOwns) {
    const TriangleKind kinds[] = {
        {"sub-pixel",
         [](Vec2 anchor, std::mt19937& rng) {
             std::uniform_real_distribution<float> d(-0.7f, 0.7f);
             return Vec2{anchor.x + d(rng), anchor.y + d(rng)};
         },
         0.0f, 48.0f},
        {"a few pixels",
         [](Vec2 anchor, std::mt19937& rng) {
             std::uniform_real_distribution<float> d(-4.0f, 4.0f);
             return Vec2{anchor.x + d(rng), anchor.y + d(rng)};
         },
         0.0f, 48.0f},
        {"corners on half pixels",
         [](Vec2 anchor, std::mt19937& rng) {
             std::uniform_int_distribution<int> d(-6, 6);
             return Vec2{nudged(std::floor(anchor.x) + 0.5f * d(rng), rng),
                         nudged(std::floor(anchor.y) + 0.5f * d(rng), rng)};
         },
         0.0f, 48.0f},
        {"straddling the buffer's border",
         [](Vec2 anchor, std::mt19937& rng) {
             std::uniform_real_distribution<float> d(-3.0f, 3.0f);
             return Vec2{anchor.x + d(rng), anchor.y + d(rng)};
         },
         -3.0f, 3.0f},
        {"larger than the narrowed size",
         [](Vec2 anchor, std::mt19937& rng) {
             std::uniform_real_distribution<float> d(-12.0f, 12.0f);
             return Vec2{anchor.x + d(rng), anchor.y + d(rng)};
         },
         0.0f, 48.0f},
    };
    std::mt19937 rng(118);
    for (const TriangleKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::uniform_real_distribution<float> anchor(kind.anchor_low, kind.anchor_high);
        std::size_t owning = 0;
        for (int n = 0; n < 20000; ++n) {
            const Vec2 at{anchor(rng), anchor(rng)};
            const Vec2 a = kind.corner(at, rng), b = kind.corner(at, rng), c = kind.corner(at, rng);
            const Pixels expected = plain_rule(a, b, c);
            owning += expected.empty() ? 0 : 1;
            ASSERT_EQ(filled(a, b, c), expected)
                << std::hexfloat << a.x << " " << a.y << ", " << b.x << " " << b.y << ", " << c.x << " " << c.y;
        }
        EXPECT_GT(owning, 1000u) << "the triangles own pixels";
    }
}

// Thin triangles, where the rule's rounding is largest: three nearly
// collinear corners, or one corner close to another.
TEST(PickRaster, ThinTrianglesOwnWhatThePlainRuleOwns) {
    std::mt19937 rng(1181);
    std::uniform_real_distribution<float> position(2.0f, 40.0f), direction(-3.0f, 3.0f), off(-1e-3f, 1e-3f);
    for (int n = 0; n < 20000; ++n) {
        const Vec2 a{position(rng), position(rng)};
        const Vec2 along{direction(rng), direction(rng)};
        const float s = std::uniform_real_distribution<float>(-0.5f, 1.5f)(rng);
        const Vec2 b{a.x + along.x, a.y + along.y};
        const Vec2 c = n % 2 == 0 ? Vec2{a.x + s * along.x + off(rng), a.y + s * along.y + off(rng)}
                                  : Vec2{b.x + off(rng), b.y + off(rng)};
        ASSERT_EQ(filled(a, b, c), plain_rule(a, b, c))
            << std::hexfloat << a.x << " " << a.y << ", " << b.x << " " << b.y << ", " << c.x << " " << c.y;
    }
}

// The four-lane narrowing in floats against candidate_range's doubles: box
// sides on and a few ulps beside the values where a centre enters or
// leaves (n + 17/32 and n + 15/32), near zero, beyond both edges of the
// buffer, and far off.
TEST(PickRaster, CandidateRangesInLanesMatchTheRangesInDoubles) {
    std::mt19937 rng(1183);
    std::uniform_int_distribution<int> whole(-3, 70), pick(0, 5);
    std::uniform_real_distribution<float> anywhere(-80.0f, 80.0f);
    const auto value = [&] {
        switch (pick(rng)) {
            case 0: return nudged(static_cast<float>(whole(rng)) + 17.0f / 32.0f, rng);
            case 1: return nudged(static_cast<float>(whole(rng)) + 15.0f / 32.0f, rng);
            case 2: return nudged(static_cast<float>(whole(rng)), rng);
            case 3: return nudged(0.0f, rng) * (pick(rng) < 3 ? 1.0f : 1e-30f);
            case 4: return anywhere(rng) * (pick(rng) == 0 ? 1e6f : 1.0f);
            default: return anywhere(rng);
        }
    };
    for (const auto& [width, height] : {std::pair{kWidth, kHeight}, std::pair{480u, 270u}, std::pair{1u, 1u}}) {
        for (int n = 0; n < 20000; ++n) {
            float low_x[4], high_x[4], low_y[4], high_y[4];
            for (int k = 0; k < 4; ++k) {
                const float x0 = value(), x1 = value(), y0 = value(), y1 = value();
                low_x[k] = std::min(x0, x1);
                high_x[k] = std::max(x0, x1);
                low_y[k] = std::min(y0, y1);
                high_y[k] = std::max(y0, y1);
            }
            const auto lanes = [](const float (&v)[4]) { return editmesh::V4{v[0], v[1], v[2], v[3]}; };
            const internal::CandidateRanges four = internal::candidate_ranges(lanes(low_x), lanes(high_x), lanes(low_y),
                                                                              lanes(high_y), width, height);
            for (int k = 0; k < 4; ++k) {
                const internal::PixelRange one =
                    internal::candidate_range({low_x[k], high_x[k], low_y[k], high_y[k]}, width, height);
                ASSERT_EQ(four.x0[k], one.x0) << std::hexfloat << low_x[k];
                ASSERT_EQ(four.x1[k], one.x1) << std::hexfloat << high_x[k];
                ASSERT_EQ(four.y0[k], one.y0) << std::hexfloat << low_y[k];
                ASSERT_EQ(four.y1[k], one.y1) << std::hexfloat << high_y[k];
            }
        }
    }
}

// Many triangles through PickFill, four set up at a time, against one
// fill_pick_triangle after another into the same buffer: a later triangle
// overwrites an earlier one's pixels, so both the pixels and the order
// must match. Sub-pixel, slender, larger, degenerate and non-finite
// triangles mixed, in runs that leave one to three over.
TEST(PickRaster, TrianglesFilledFourAtATimeWriteWhatOneByOneWrites) {
    std::mt19937 rng(1184);
    std::uniform_real_distribution<float> anchor(-4.0f, 52.0f), near(-0.8f, 0.8f), far(-9.0f, 9.0f);
    std::uniform_int_distribution<int> kind(0, 9);
    for (const std::size_t count : {4000u, 4001u, 4002u, 4003u}) {
        std::vector<std::array<Vec2, 3>> triangles;
        Vec2 at;
        for (std::size_t n = 0; n < count; ++n) {
            // Eight triangles about each anchor: neighbours overlap.
            if (n % 8 == 0) at = {anchor(rng), anchor(rng)};
            const int which = kind(rng);
            const auto corner = [&] {
                const float reach = which < 6 ? near(rng) : far(rng);
                return Vec2{nudged(at.x + reach, rng), nudged(at.y + (which == 6 ? 0.01f * reach : near(rng)), rng)};
            };
            std::array<Vec2, 3> t{corner(), corner(), corner()};
            if (which == 8) t[2] = t[1];
            if (which == 9) t[n % 3].x = n % 2 == 0 ? std::nanf("") : INFINITY;
            triangles.push_back(t);
        }
        std::vector<std::uint32_t> one_by_one(std::size_t{kWidth} * kHeight, 0), four(one_by_one.size(), 0);
        for (std::uint32_t n = 0; n < triangles.size(); ++n) {
            const auto& t = triangles[n];
            internal::fill_pick_triangle(t[0], t[1], t[2], kWidth, kHeight, [&](std::int64_t x, std::int64_t y) {
                one_by_one[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] = n + 1;
            });
        }
        {
            const auto write = [&](std::int64_t x, std::int64_t y, std::uint32_t mark) {
                four[static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)] = mark;
            };
            internal::PickFill fill(kWidth, kHeight, write);
            for (std::uint32_t n = 0; n < triangles.size(); ++n) {
                const auto& t = triangles[n];
                fill.triangle(t[0], t[1], t[2], n + 1);
            }
        }
        ASSERT_EQ(four, one_by_one) << count << " triangles";
        EXPECT_GT(std::count_if(four.begin(), four.end(), [](std::uint32_t m) { return m != 0; }), 1000);
    }
}

TEST(PickRaster, DegenerateAndNonFiniteTrianglesOwnNothing) {
    const float nan = std::nanf(""), inf = INFINITY;
    const Vec2 cases[][3] = {{{1, 1}, {1, 1}, {1, 1}},
                             {{1, 1}, {3, 3}, {5, 5}},
                             {{nan, 1}, {3, 3}, {5, 1}},
                             {{inf, 1}, {3, 3}, {5, 1}}};
    for (const auto& t : cases) EXPECT_TRUE(filled(t[0], t[1], t[2]).empty());
}

}  // namespace pick_raster_test
}  // namespace tv::view
