/*
 * Compares try_place with a slow pixel loop on random charts, then with positions worked out by
 * hand for the copies that the symmetry flags ask for. A chart is carried as two bitmaps, plain
 * and its quarter turn, so the turned one has to be made after the plain one is final. The last
 * argument of try_place chooses between a dry test and a commit that writes into the occupancy
 * bitmap, which the tests read back.
 */
#include <gtest/gtest.h>

#include <random>

#include "uv/pack/internal/placement.h"

namespace tv::uv::pack {
namespace {

Bitmap random_bitmap(std::mt19937& rng, std::uint64_t w, std::uint64_t h, double density) {
    Bitmap b = *Bitmap::create(w, h);
    std::bernoulli_distribution on(density);
    for (std::uint64_t y = 0; y < h; ++y) {
        for (std::uint64_t x = 0; x < w; ++x) {
            if (on(rng)) b.set(x, y);
        }
    }
    return b;
}

Bitmap filled(std::uint64_t w, std::uint64_t h) {
    Bitmap b = *Bitmap::create(w, h);
    for (std::uint64_t y = 0; y < h; ++y) {
        for (std::uint64_t x = 0; x < w; ++x) b.set(x, y);
    }
    return b;
}

// The chart's pixel (px, py) of its bitmap at (x, y), mirrored as asked.
bool brute_fits(const Bitmap& chart, bool mirror_x, bool mirror_y, std::int64_t x, std::int64_t y, const Bitmap& occ) {
    // The range test is signed and comes first: a negative x must be turned away before the casts
    // below make it a huge unsigned number. A chart ending flush with the raster fits, for example
    // width 10 at x = 140 in a raster of 150.
    if (x < 0 || y < 0 || x + static_cast<std::int64_t>(chart.width) > static_cast<std::int64_t>(occ.width) ||
        y + static_cast<std::int64_t>(chart.height) > static_cast<std::int64_t>(occ.height)) {
        return false;
    }
    for (std::uint64_t py = 0; py < chart.height; ++py) {
        for (std::uint64_t px = 0; px < chart.width; ++px) {
            const std::uint64_t sx = mirror_x ? chart.width - 1 - px : px, sy = mirror_y ? chart.height - 1 - py : py;
            if (chart.get(sx, sy) && occ.get(static_cast<std::uint64_t>(x) + px, static_cast<std::uint64_t>(y) + py)) {
                return false;
            }
        }
    }
    return true;
}

TEST(Placement, AgreesWithAPixelByPixelTestAndCommitsOnlyWhenAsked) {
    std::mt19937 rng(3);
    const RasterFrame frame{.texture_size = {150, 40}, .rect = {0, 0, 150, 40}};
    for (int round = 0; round < 60; ++round) {
        // Widths run from 5 to 64, so the widest chart fills a 64-bit word in each row, and
        // heights from 3 to 11. Once turned, a chart longer than 40 fits nowhere in the 40 rows.
        ChartRaster chart{.symmetry = 0, .plain = random_bitmap(rng, 5 + round % 70, 3 + round % 9, 0.3), .turned = {}};
        chart.turned = *quarter_turn(chart.plain);
        const Bitmap occupancy = random_bitmap(rng, 150, 40, 0.02);
        for (int k = 0; k < 40; ++k) {
            const bool turned = k % 2 == 1, flipped = k % 4 >= 2;
            const Bitmap& b = turned ? chart.turned : chart.plain;
            // x lies between -5 and 154 and y between -5 and 44, so positions off the 150 x 40
            // raster can come up on all four sides.
            const std::int64_t x = static_cast<std::int64_t>(rng() % 160) - 5,
                               y = static_cast<std::int64_t>(rng() % 50) - 5;
            Bitmap occ = occupancy;
            // A flip mirrors the chart's own x. The quarter turn sends column x to row width - 1 -
            // x, so in the turned bitmap the same flip reverses rows instead of columns.
            const bool expected = brute_fits(b, flipped && !turned, flipped && turned, x, y, occ);
            ASSERT_EQ(try_place(frame, chart, x, y, turned, flipped, occ, false), expected) << round << "/" << k;
            EXPECT_EQ(occ, occupancy) << "a test without commit writes nothing";
            if (!expected) continue;
            ASSERT_TRUE(try_place(frame, chart, x, y, turned, flipped, occ, true));
            // The counts add up exactly because a chart that fits shares no set pixel with the
            // occupancy.
            EXPECT_EQ(occ.count(), occupancy.count() + b.count());
            EXPECT_FALSE(try_place(frame, chart, x, y, turned, flipped, occ, false)) << "placed twice";
        }
    }
}

TEST(Placement, SymmetryCopiesMustFitToo) {
    // A 100 x 60 tile packed whole; the mirror line is x = 50.
    const RasterFrame frame{.texture_size = {100, 60}, .rect = {0, 0, 100, 60}};
    ChartRaster chart{.symmetry = kSymmetryMirrorX, .plain = filled(10, 6), .turned = {}};
    chart.turned = *quarter_turn(chart.plain);
    struct Case {
        const char* name;
        std::uint32_t symmetry;
        std::int64_t x, y;
        bool fits;
        std::uint64_t pixels;  // set after a commit
    };
    // The 10 x 6 chart sets 60 pixels, so the counts are multiples of 60. At x = 45 the mirror
    // copy starts at 100 - 45 - 10 = 45, right on top of the chart.
    const Case cases[] = {
        {"mirror x, clear of the line", kSymmetryMirrorX, 10, 5, true, 120},
        {"mirror x, straddling the line: the copy overlaps the chart", kSymmetryMirrorX, 45, 5, false, 0},
        {"mirror x and y: four copies", kSymmetryMirrorX | kSymmetryMirrorY, 10, 5, true, 240},
        {"overlap alone makes no copy", kSymmetryOverlap, 45, 5, true, 60},
    };
    for (const Case& c : cases) {
        chart.symmetry = c.symmetry;
        // The raster starts empty and commit is on, so a case that doesn't fit must still count 0:
        // a failing copy may not leave the chart itself written.
        Bitmap occ = *Bitmap::create(100, 60);
        ASSERT_EQ(try_place(frame, chart, c.x, c.y, false, false, occ, true), c.fits) << c.name;
        EXPECT_EQ(occ.count(), c.pixels) << c.name;
    }
    // The copy of mirror x lands at 100 - 10 - 10 = 80; mirror y's at 60 - 5 - 6 = 49.
    chart.symmetry = kSymmetryMirrorX | kSymmetryMirrorY;
    Bitmap occ = *Bitmap::create(100, 60);
    ASSERT_TRUE(try_place(frame, chart, 10, 5, false, false, occ, true));
    EXPECT_TRUE(occ.get(80, 5) && occ.get(89, 10) && occ.get(10, 49) && occ.get(89, 54));
    EXPECT_FALSE(occ.get(79, 5) || occ.get(10, 48));
    // Something at the copy's place blocks the chart itself.
    Bitmap blocked = *Bitmap::create(100, 60);
    blocked.set(85, 8);
    chart.symmetry = kSymmetryMirrorX;
    EXPECT_FALSE(try_place(frame, chart, 10, 5, false, false, blocked, false));
}

TEST(Placement, MirroredCopiesReadTheirBitsMirrored) {
    // An L of pixels: the copy about x must be its mirror image.
    const RasterFrame frame{.texture_size = {40, 10}, .rect = {0, 0, 40, 10}};
    ChartRaster chart{.symmetry = kSymmetryMirrorX, .plain = *Bitmap::create(3, 2), .turned = {}};
    chart.plain.set(0, 0);
    chart.plain.set(0, 1);
    chart.plain.set(1, 1);
    chart.plain.set(2, 1);
    chart.turned = *quarter_turn(chart.plain);
    Bitmap occ = *Bitmap::create(40, 10);
    ASSERT_TRUE(try_place(frame, chart, 2, 3, false, false, occ, true));
    // Copy at 40 - 2 - 3 = 35, mirrored: its column 2 holds the chart's column 0.
    EXPECT_TRUE(occ.get(37, 3) && occ.get(37, 4) && occ.get(36, 4) && occ.get(35, 4));
    // The chart's empty pixel (2, 0) lands here. A copy that was not mirrored would set (35, 3)
    // and leave (37, 3) clear.
    EXPECT_FALSE(occ.get(35, 3));
}

TEST(Placement, CopiesOutsideTheRasterFailAndShiftedCopiesUseTheNextTile) {
    // The packing rectangle is the right half of a 100 px tile: the mirror
    // copy of a chart near the rectangle's left edge would start left of it.
    const RasterFrame half{.texture_size = {100, 20}, .rect = {60, 0, 40, 20}};
    ChartRaster chart{.symmetry = kSymmetryMirrorX, .plain = filled(4, 4), .turned = {}};
    chart.turned = *quarter_turn(chart.plain);
    // The raster covers the rectangle alone, so its column 0 is texture column 60. The chart there
    // mirrors to 100 - 60 - 4 = 36, which is 24 columns left of the raster.
    Bitmap occ = *Bitmap::create(40, 20);
    // Copy x = (100 - 120) - 0 - 4 = -24.
    EXPECT_FALSE(try_place(half, chart, 0, 0, false, false, occ, false));

    // Shift: the raster spans the tile and the next one (UDIM 1002).
    const RasterFrame tile{.texture_size = {50, 20}, .rect = {0, 0, 50, 20}};
    chart.symmetry = kSymmetryShift;
    Bitmap wide = *Bitmap::create(100, 20);
    ASSERT_TRUE(try_place(tile, chart, 7, 3, false, false, wide, true));
    // The copy starts one tile further right, at 7 + 50 = 57, in the same rows; (60, 6) is its far
    // corner.
    EXPECT_TRUE(wide.get(57, 3) && wide.get(60, 6));
    EXPECT_EQ(wide.count(), 32u);
    Bitmap narrow = *Bitmap::create(50, 20);  // without room for the next tile
    EXPECT_FALSE(try_place(tile, chart, 7, 3, false, false, narrow, false));
}

}  // namespace
}  // namespace tv::uv::pack
