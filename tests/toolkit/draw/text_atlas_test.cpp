#include <gtest/gtest.h>

#include <vector>

#include "toolkit/draw/text_atlas.h"

namespace tv::toolkit::draw {
namespace {

// A fresh atlas holds one shelf already: the 8 x 12 missing-glyph box at
// (0, 0), nominal height 12.
TEST(TextAtlasAllocate, PicksTheShelfThatWastesLeastAndOpensShelvesBelow) {
    struct Step {
        std::uint32_t w, h;
        AtlasPosition expected;
    };
    const std::vector<Step> steps = {
        {10, 7, {0, 12}},   // m = 8 is too far from 12 (more than 12 / 4): new shelf at y 12
        {10, 11, {8, 0}},   // m = 12 fits the first shelf exactly
        {10, 8, {10, 12}},  // waste 0 on the second shelf
        {10, 10, {18, 0}},  // m = 10: both shelves waste 2, the first wins
        {4, 14, {0, 20}},   // m = 14: too far from 8; the 12 shelf is lower and not last: new shelf
    };
    TextAtlas atlas;
    for (const Step& s : steps) {
        const auto at = atlas.allocate(s.w, s.h);
        ASSERT_TRUE(at) << s.w << "x" << s.h;
        EXPECT_EQ(*at, s.expected) << s.w << "x" << s.h;
    }
    ASSERT_EQ(atlas.shelves().size(), 3u);
    EXPECT_EQ(atlas.shelves()[1].height, 8u);
    // Growing the last shelf: m = 16 is within 14 / 4 of it and it is last.
    EXPECT_EQ(*atlas.allocate(3, 16), (AtlasPosition{4, 20}));
    EXPECT_EQ(atlas.shelves()[2].height, 16u);
    EXPECT_EQ(atlas.shelves()[2].nominal_height, 14u);
}

TEST(TextAtlasAllocate, AShelfAcceptsHeightsWithinAQuarterOfItsNominalHeight) {
    for (std::uint32_t h = 8; h <= 22; ++h) {
        TextAtlas atlas;
        atlas.allocate(248, 12);                                     // fills the missing-glyph shelf
        ASSERT_EQ(*atlas.allocate(10, 16), (AtlasPosition{0, 12}));  // nominal 16
        atlas.allocate(200, 60);                                     // a later shelf: 16 is no longer last
        const bool accepted = atlas.allocate(10, h)->y == 12;
        // Heights rounded up to even: 12..20 are within 16 +- 4; the shelf
        // is no longer last, so only heights up to 16 fit in it.
        EXPECT_EQ(accepted, h >= 11 && h <= 16) << h;
    }
}

TEST(TextAtlasAllocate, GrowsByDoublingTheShorterSideUpToTheMaximum) {
    TextAtlas atlas;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {{atlas.width(), atlas.height()}};
    while (atlas.width() < 1024) {
        ASSERT_TRUE(atlas.allocate(64, 64));
        if (sizes.back() != std::pair{atlas.width(), atlas.height()}) sizes.emplace_back(atlas.width(), atlas.height());
    }
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{256, 256},
                                                                           {512, 256},
                                                                           {512, 512},
                                                                           {1024, 512}};
    EXPECT_EQ(sizes, expected);
    // The missing-glyph box moved with the rows when the width changed.
    const auto& px = atlas.pixels();
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[11 * atlas.width() + 7], 255);
    EXPECT_EQ(px[5 * atlas.width() + 3], 0);
    EXPECT_EQ(px[8], 0);
}

TEST(TextAtlasAllocate, RefusesWhatCannotFitEvenAtTheMaximum) {
    TextAtlas atlas;
    EXPECT_FALSE(atlas.allocate(2049, 4));
    EXPECT_FALSE(atlas.allocate(4, 40000));
    atlas.apply_device_limits(512, 1ull << 30);
    EXPECT_FALSE(atlas.allocate(600, 4));
    int placed = 0;
    while (atlas.allocate(256, 256)) ++placed;
    // The missing-glyph shelf pushes the second row of squares past 512.
    EXPECT_EQ(placed, 2);
    EXPECT_EQ(atlas.width(), 512u);
    EXPECT_EQ(atlas.height(), 512u);
}

TEST(TextAtlasLimits, TheMaximumSideFollowsTextureAndBufferLimits) {
    struct Case {
        std::uint32_t texture;
        std::uint64_t buffer;
        std::uint32_t maximum;
    };
    for (const Case& c : {Case{8192, 256ull << 20, 8192}, Case{8192, 16ull << 20, 4096}, Case{65536, 1ull << 40, 32768},
                          Case{1001, 1ull << 30, 1000}, Case{8192, 300000, 512}}) {
        TextAtlas atlas;
        atlas.apply_device_limits(c.texture, c.buffer);
        EXPECT_EQ(atlas.max_dimension(), c.maximum) << c.texture << " " << c.buffer;
        EXPECT_TRUE(atlas.limits_applied());
    }
}

TEST(TextAtlasLimits, ASmallerDeviceStartsAFreshAtlas) {
    TextAtlas atlas;
    while (atlas.width() < 1024) atlas.allocate(64, 64);
    atlas.apply_device_limits(512, 1ull << 30);
    EXPECT_EQ(atlas.width(), 256u);
    EXPECT_EQ(atlas.max_dimension(), 512u);
    EXPECT_EQ(atlas.shelves().size(), 1u);  // only the missing-glyph box
}

TEST(TextAtlasGlyph, CachesPerSubpixelPositionAndKeepsEmptyGlyphsEmpty) {
    const auto font = text::ui_font();
    TextAtlas atlas;
    const std::uint16_t h = font->glyph_for(U'H');
    const std::uint16_t space = font->glyph_for(U' ');
    const float scale = 0.014f;
    const std::size_t before = atlas.cached_glyphs();
    const GlyphEntry h0 = atlas.glyph(font, scale, h, 0);
    const GlyphEntry h1 = atlas.glyph(font, scale, h, 1);
    EXPECT_TRUE(h0.present);
    EXPECT_TRUE(h1.present);
    EXPECT_NE(h0.x, h1.x);
    EXPECT_EQ(atlas.glyph(font, scale, h, 0), h0);  // a hit
    const GlyphEntry blank = atlas.glyph(font, scale, space, 0);
    EXPECT_FALSE(blank.present);
    EXPECT_EQ(atlas.cached_glyphs(), before + 3);
    // The glyph stands on the baseline and its bitmap holds ink.
    EXPECT_LT(h0.top, 0);
    EXPECT_GE(h0.top, -12);
    int ink = 0;
    for (std::uint32_t y = 0; y < h0.height; ++y) {
        for (std::uint32_t x = 0; x < h0.width; ++x) ink += atlas.pixels()[(h0.y + y) * atlas.width() + h0.x + x] > 128;
    }
    EXPECT_GT(ink, 10);
}

TEST(TextAtlasGlyph, AGlyphTooLargeForTheAtlasShowsTheMissingBox) {
    const auto font = text::ui_font();
    TextAtlas atlas;
    atlas.apply_device_limits(256, 1ull << 30);
    // 400 px letters cannot fit a 256 px atlas.
    const GlyphEntry big = atlas.glyph(font, 0.4f, font->glyph_for(U'W'), 0);
    EXPECT_EQ(big, atlas.missing_glyph());
    EXPECT_EQ(atlas.missing_glyph(), (GlyphEntry{true, 0, 0, 8, 12, 0, -12}));
}

}  // namespace
}  // namespace tv::toolkit::draw
