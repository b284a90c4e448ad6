/*
 * Checks the bitmap operations of the packer: filling triangles, square and round dilation, the
 * quarter turn and the outline margin. Most are compared pixel by pixel with a slow reference that
 * follows the definition in double geometry or integer distances; small cases worked out by hand
 * cover corners, slivers and size overflow. The operations change the bitmap in place, except the
 * quarter turn, so the reference for the margin is computed before the margin is added.
 */
#include <gtest/gtest.h>

#include <random>

#include "uv/pack/internal/bitmap.h"
#include "uv/pack/pack_test_support.h"
#include "uv/pack/unwrapped_islands.h"

namespace tv::uv::pack {
namespace {

// Does the triangle touch the closed unit square at (x, y)? Plain double
// geometry, pixel by pixel.
bool touches(Vec2 a, Vec2 b, Vec2 c, int x, int y) {
    const double x0 = x, y0 = y, x1 = x + 1.0, y1 = y + 1.0;
    auto in_sq = [&](Vec2 p) { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; };
    // Three ways to touch are tried in turn: a vertex inside the square, which also covers a
    // triangle wholly within it; a corner of the square inside the triangle; and an edge crossing
    // a side of the square.
    if (in_sq(a) || in_sq(b) || in_sq(c)) return true;
    auto cr = [](double ox, double oy, double ax, double ay, double bx, double by) {
        return (ax - ox) * (by - oy) - (ay - oy) * (bx - ox);
    };
    const double corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (const auto& q : corners) {
        const double d0 = cr(a.x, a.y, b.x, b.y, q[0], q[1]), d1 = cr(b.x, b.y, c.x, c.y, q[0], q[1]),
                     d2 = cr(c.x, c.y, a.x, a.y, q[0], q[1]);
        // Both sign patterns count, since the triangle may have either winding, and zeros count,
        // since a corner on an edge is a touch.
        if ((d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0)) return true;
    }
    const Vec2 tri[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        const Vec2 p = tri[i], q = tri[(i + 1) % 3];
        for (int s = 0; s < 4; ++s) {
            const auto& r = corners[s];
            const auto& t = corners[(s + 1) % 4];
            // A product at or below 0 means that the two ends lie on opposite sides of the other
            // line, or on it. The segments are taken to meet when this holds both ways round.
            const double o1 = cr(p.x, p.y, q.x, q.y, r[0], r[1]) * cr(p.x, p.y, q.x, q.y, t[0], t[1]);
            const double o2 = cr(r[0], r[1], t[0], t[1], p.x, p.y) * cr(r[0], r[1], t[0], t[1], q.x, q.y);
            if (o1 <= 0 && o2 <= 0) return true;
        }
    }
    return false;
}

TEST(Raster, TrianglesSetExactlyThePixelsTheyTouch) {
    std::mt19937 rng(7);
    // The range goes beyond the 33 x 30 bitmap on all four sides, so clipping is tested along with
    // the fill.
    std::uniform_real_distribution<float> coord(-4.0f, 36.0f);
    for (int round = 0; round < 200; ++round) {
        const Vec2 a{coord(rng), coord(rng)}, b{coord(rng), coord(rng)}, c{coord(rng), coord(rng)};
        Bitmap bits = *Bitmap::create(33, 30);
        rasterize_triangle(bits, a, b, c);
        Bitmap reversed = *Bitmap::create(33, 30);
        rasterize_triangle(reversed, a, c, b);
        EXPECT_EQ(bits, reversed) << "round " << round;
        for (int y = 0; y < 30; ++y) {
            for (int x = 0; x < 33; ++x) {
                ASSERT_EQ(bits.get(x, y), touches(a, b, c, x, y)) << "round " << round << " pixel " << x << "," << y;
            }
        }
    }
}

TEST(Raster, CornerTouchesCountAndSlivers) {
    Bitmap corner = *Bitmap::create(4, 4);
    // The hypotenuse x + y = 2 touches pixel (1, 1) at its corner only, and
    // the vertex (2, 0) pixel (2, 0); pixel (2, 1) stays clear.
    rasterize_triangle(corner, {0, 0}, {2, 0}, {0, 2});
    EXPECT_TRUE(corner.get(1, 1));
    EXPECT_TRUE(corner.get(2, 0));
    EXPECT_TRUE(corner.get(0, 2));
    EXPECT_FALSE(corner.get(2, 1));
    EXPECT_EQ(corner.count(), 6u);
    Bitmap sliver = *Bitmap::create(4, 4);
    // A triangle with an edge this short sets nothing, although its vertices lie in the raster: an
    // exception to the rule that touched pixels are set.
    rasterize_triangle(sliver, {1, 1}, {1.0003f, 1}, {1, 3});  // an edge below 3.5e-4 px
    EXPECT_EQ(sliver.count(), 0u);
}

TEST(Raster, DilationReachesChebyshevDistanceN) {
    for (std::uint32_t n : {0u, 1u, 2u, 5u}) {
        Bitmap bits = *Bitmap::create(70, 9);  // two words per row: carries across the word edge
        // Bit 63 is the last of the row's first word, so growth to the right has to carry into the
        // second; (0, 0) tests clipping at two borders.
        bits.set(63, 4);
        bits.set(0, 0);
        dilate(bits, n);
        for (std::uint64_t y = 0; y < 9; ++y) {
            for (std::uint64_t x = 0; x < 70; ++x) {
                const auto d1 = std::max(std::abs(static_cast<int>(x) - 63), std::abs(static_cast<int>(y) - 4));
                const auto d2 = std::max(static_cast<int>(x), static_cast<int>(y));
                ASSERT_EQ(bits.get(x, y), d1 <= static_cast<int>(n) || d2 <= static_cast<int>(n))
                    << "n " << n << " pixel " << x << "," << y;
            }
        }
        // The loop above asks for columns 0 to 69, so the spare bits have to be read from the
        // words directly: 70 - 64 = 6 bits of the second word are in use.
        for (std::uint64_t y = 0; y < 9; ++y) EXPECT_EQ(bits.words[y * 2 + 1] >> 6, 0u) << "bits beyond the width";
    }
}

// The round dilation against its definition, pixel by pixel: set where
// the squares lie closer than the reach, with whole and fractional reaches
// and a row wider than a word.
TEST(Raster, RoundDilationSetsThePixelsCloserThanTheReach) {
    for (const float reach : {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 4.0f, 6.3f, 8.0f}) {
        Bitmap bits = *Bitmap::create(150, 40);
        const std::vector<std::pair<int, int>> seeds = {{63, 20}, {0, 0}, {64, 3}, {140, 37}, {100, 12}, {101, 12}};
        for (const auto& [x, y] : seeds) bits.set(static_cast<std::uint64_t>(x), static_cast<std::uint64_t>(y));
        dilate_round(bits, reach);
        for (std::uint64_t y = 0; y < bits.height; ++y) {
            for (std::uint64_t x = 0; x < bits.width; ++x) {
                bool near = false;
                for (const auto& [sx, sy] : seeds) {
                    // The distance is the gap between the squares, so direct neighbours have gap
                    // 0. At reach 1 a pixel two columns away has gap 1, and 1 < 1 keeps it clear;
                    // at reach 1.5 it is set.
                    const double dx = std::max(std::abs(static_cast<int>(x) - sx) - 1, 0);
                    const double dy = std::max(std::abs(static_cast<int>(y) - sy) - 1, 0);
                    // A seed is tested by its position because at reach 0 the comparison 0 < 0
                    // fails even for the seed itself.
                    near = near || (x == static_cast<std::uint64_t>(sx) && y == static_cast<std::uint64_t>(sy)) ||
                           dx * dx + dy * dy < static_cast<double>(reach) * reach;
                }
                ASSERT_EQ(bits.get(x, y), near) << "reach " << reach << " pixel " << x << "," << y;
            }
        }
        for (std::uint64_t y = 0; y < bits.height; ++y) EXPECT_EQ(bits.words[y * 3 + 2] >> 22, 0u) << "bits beyond the width";
    }
}

TEST(Raster, QuarterTurnMapsPixelsAndSizes) {
    Bitmap bits = *Bitmap::create(3, 2);
    bits.set(0, 0);
    bits.set(2, 1);
    const Bitmap turned = *quarter_turn(bits);
    EXPECT_EQ(turned.width, 2u);
    EXPECT_EQ(turned.height, 3u);
    EXPECT_TRUE(turned.get(0, 2));  // input (0, 0)
    EXPECT_TRUE(turned.get(1, 0));  // input (2, 1)
    EXPECT_EQ(turned.count(), 2u);
    // After the turn this height would be a row width of 2^64 - 11, and adding 63 to round it up
    // to whole words would wrap. The bitmap holds no words, so the error must come before a pixel
    // is read.
    EXPECT_EQ(quarter_turn(Bitmap{.words = {}, .width = 1, .height = ~std::uint64_t{0} - 10, .stride = 1}).error(),
              PackerError::AllocationSizeOverflow);
}

TEST(Raster, OutlineMarginAddsOnlyNeighboursWithinHalfAPixel) {
    // A square island from (2.2, 2.2) to (5.8, 5.8): its pixels are 2..5.
    const PackIsland island = test::rect_island(2.2f, 2.2f, 3.6f, 3.6f);
    const TriangulatedIsland tri = *triangulate_island(island);
    Bitmap bits = *Bitmap::create(10, 10);
    for (const Triangle& t : tri.triangles) {
        rasterize_triangle(bits, island.vertex_uvs[t[0]], island.vertex_uvs[t[1]], island.vertex_uvs[t[2]]);
    }
    const Bitmap before = bits;
    add_outline_margin(bits, tri, Transform::affine(1, 0, 0, 1, 0, 0));
    // Pixel 1's grown square [0.5, 2.5] reaches the edge at 2.2; pixel 6's
    // [5.5, 7.5] reaches 5.8. Nothing farther is set.
    EXPECT_TRUE(bits.get(1, 3));
    EXPECT_TRUE(bits.get(6, 3));
    EXPECT_FALSE(bits.get(0, 3));
    EXPECT_FALSE(bits.get(7, 3));
    for (std::uint64_t y = 0; y < 10; ++y) {
        for (std::uint64_t x = 0; x < 10; ++x) {
            if (before.get(x, y)) {
                EXPECT_TRUE(bits.get(x, y));
            }
        }
    }
}


// The outline margin pixel by pixel as its definition reads: an empty
// pixel next to a set one is set when its square grown by half a pixel on
// every side touches an outline edge (double geometry).
Bitmap outline_margin_by_definition(const Bitmap& bits, const PackIsland& island, const Transform& to_raster) {
    std::vector<std::pair<Vec2, Vec2>> edges;
    std::size_t corner = 0;
    for (const std::uint16_t size : island.face_sizes) {
        for (std::size_t k = 0; k < size; ++k) {
            if (!(island.corner_edge_cut[corner + k] & 1u)) continue;
            // A corner's flag speaks for the edge that ends at it, so the edge starts at the
            // corner before. For k = 0 in a face of 4, (0 + 4 - 1) % 4 = 3 wraps to the last
            // corner.
            const std::size_t from = corner + (k + size - 1) % size;
            edges.emplace_back(to_raster.apply(island.vertex_uvs[island.corner_uv_vertices[from]]),
                               to_raster.apply(island.vertex_uvs[island.corner_uv_vertices[corner + k]]));
        }
        corner += size;
    }
    auto cr = [](double ox, double oy, double ax, double ay, double bx, double by) {
        return (ax - ox) * (by - oy) - (ay - oy) * (bx - ox);
    };
    auto edge_touches = [&](Vec2 a, Vec2 b, double x0, double y0, double x1, double y1) {
        auto in_sq = [&](Vec2 p) { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; };
        if (in_sq(a) || in_sq(b)) return true;
        const double c[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
        for (int s = 0; s < 4; ++s) {
            const double o1 = cr(a.x, a.y, b.x, b.y, c[s][0], c[s][1]) * cr(a.x, a.y, b.x, b.y, c[s + 1][0], c[s + 1][1]);
            const double o2 = cr(c[s][0], c[s][1], c[s + 1][0], c[s + 1][1], a.x, a.y) *
                              cr(c[s][0], c[s][1], c[s + 1][0], c[s + 1][1], b.x, b.y);
            if (o1 <= 0 && o2 <= 0) return true;
        }
        return false;
    };
    // A run of 64 pixels that is wholly set, or whose 3 x 3 neighbourhoods
    // hold no set pixel, has no pixel to test: skipping it keeps the result
    // and spares the unoptimised, sanitized test nine lookups a pixel.
    auto run_has_candidates = [&](std::uint64_t y, std::uint64_t w) {
        if (bits.words[y * bits.stride + w] == ~std::uint64_t{0}) return false;
        std::uint64_t near = 0;
        for (std::uint64_t ny = y == 0 ? 0 : y - 1; ny <= std::min(y + 1, bits.height - 1); ++ny) {
            const std::uint64_t* row = &bits.words[ny * bits.stride];
            // Besides the run's own 64 pixels, the one just left of it (bit 63 of the word before)
            // and the one just right (bit 0 of the word after) matter; the shifts drop the other
            // bits.
            near |= row[w] | (w > 0 ? row[w - 1] >> 63 : 0) | (w + 1 < bits.stride ? row[w + 1] << 63 : 0);
        }
        return near != 0;
    };
    // Neighbours are looked up in bits and results written to out, so a pixel set here can't make
    // its own neighbours candidates and the margin stays one pixel wide.
    Bitmap out = bits;
    for (std::uint64_t y = 0; y < bits.height; ++y) {
        for (std::uint64_t x = 0; x < bits.width; ++x) {
            if (x % 64 == 0 && !run_has_candidates(y, x / 64)) {
                // The loop's own ++x adds the last step: 0 becomes 63, then 64, the start of the
                // next run.
                x += 63;
                continue;
            }
            bool next_to_set = false;
            for (std::uint64_t ny = y == 0 ? 0 : y - 1; ny <= std::min(y + 1, bits.height - 1); ++ny)
                for (std::uint64_t nx = x == 0 ? 0 : x - 1; nx <= std::min(x + 1, bits.width - 1); ++nx)
                    next_to_set = next_to_set || bits.get(nx, ny);
            if (bits.get(x, y) || !next_to_set) continue;
            const double sx = static_cast<double>(x), sy = static_cast<double>(y);
            for (const auto& [a, b] : edges) {
                if (edge_touches(a, b, sx - 0.5, sy - 0.5, sx + 1.5, sy + 1.5)) {
                    out.set(x, y);
                    break;
                }
            }
        }
    }
    return out;
}

TEST(Raster, OutlineMarginMatchesItsDefinitionOnUnwrappedIslands) {
    std::size_t checked = 0;
    for (const PackInputIsland& input : test::mixed_islands(60, 5)) {
        const TriangulatedIsland tri = *triangulate_island(input.island);
        for (const double scale : {211.3, 977.1, 3001.7}) {
            // The offsets slide the islands against the raster. At scale 211.3 it spans about 0.12
            // to 0.56 in x, while islands may lie between 0 and 0.59, so they can be cut at the
            // border or miss it.
            const Transform to_raster = Transform::affine(scale, 0, 0, scale, -0.137 * scale + 3.31, -0.219 * scale + 2.77);
            Bitmap bits = *Bitmap::create(static_cast<std::uint64_t>(scale * 0.4) + 8,
                                          static_cast<std::uint64_t>(scale * 0.4) + 8);
            for (const Triangle& t : tri.triangles) {
                const std::vector<Vec2>& p = tri.island.vertex_uvs;
                rasterize_triangle(bits, to_raster.apply(p[t[0]]), to_raster.apply(p[t[1]]), to_raster.apply(p[t[2]]));
            }
            // The reference reads tri.island, not the input, because triangulation can drop faces
            // and change outline flags, and add_outline_margin is given the same tri.
            const Bitmap expected = outline_margin_by_definition(bits, tri.island, to_raster);
            add_outline_margin(bits, tri, to_raster);
            EXPECT_EQ(bits.count(), expected.count()) << "scale " << scale;
            checked += bits == expected ? 1 : 0;
        }
    }
    // 60 islands at 3 scales give 180 comparisons. The count check in the loop names the scale of
    // a difference; this one demands equal pixels throughout.
    EXPECT_EQ(checked, 180u);
}

}  // namespace
}  // namespace tv::uv::pack
