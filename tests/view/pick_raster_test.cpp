// The pick buffer's triangle fill against its rule applied plainly: every
// pixel of the tested range put to centre_in_triangle. The fill tests only
// the centres near a small, well-shaped triangle's box; on sub-pixel,
// thin, off-buffer and edge-straddling triangles it must own exactly the
// pixels the plain rule owns.

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <utility>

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
