/*
 * Checks how the icon atlas lays out and fills its cells, and that the icon table is well formed.
 * The atlas adds a cell when a name is first asked for, so the layout tests depend on the order
 * and number of icon() calls. The table tests ask for every listed icon at both grid sizes and
 * count the inked pixels with ink().
 */
#include <gtest/gtest.h>

#include <set>

#include <fmt/format.h>

#include "toolkit/draw/icon_atlas.h"
#include "toolkit/draw/icon_table.h"

namespace tv::toolkit::draw {
namespace {

// Counts the pixels of a cell that are more than about half covered, so faint edge pixels are left
// out.
int ink(const IconAtlas& atlas, const IconEntry& entry) {
    int n = 0;
    for (const std::uint8_t v : atlas.cell_pixels(entry)) n += v > 128;
    return n;
}

TEST(IconAtlas, CellSizesAndRowsFollowGridMultiplierAndScale) {
    struct Case {
        bool large;
        float multiplier, scale;
        std::uint16_t cell, per_row;
        std::uint32_t width;
    };
    // The cell is 16 or 24 px times multiplier and scale, a row holds as many whole cells as fit
    // in 2048, and the width is trimmed to them. For 24 px that is 85 cells and 85 * 24 = 2040;
    // for 24 * 1.5 = 36 px it is 56 and 2016.
    for (const Case& c :
         {Case{false, 1, 1, 16, 128, 2048}, Case{true, 1, 1, 24, 85, 2040}, Case{false, 2, 1, 32, 64, 2048},
          Case{false, 1, 2, 32, 64, 2048}, Case{true, 1, 1.5f, 36, 56, 2016}}) {
        const IconAtlas atlas(c.large, c.multiplier, c.scale);
        EXPECT_EQ(atlas.cell_size(), c.cell);
        EXPECT_EQ(atlas.cells_per_row(), c.per_row);
        EXPECT_EQ(atlas.texture_width(), c.width);
        EXPECT_EQ(atlas.texture_height(), 2u * c.cell);  // two rows at least
        EXPECT_EQ(atlas.entry_count(), 1u);              // the fallback
    }
}

TEST(IconAtlas, CellsFillRowsInOrderOfFirstUse) {
    IconAtlas atlas(false, 1, 1);
    const IconEntry fallback = atlas.icon(kFallbackIcon);
    EXPECT_TRUE(fallback.present);
    EXPECT_EQ(fallback.x, 0);
    EXPECT_EQ(fallback.y, 0);
    EXPECT_GT(ink(atlas, fallback), 16 * 4);  // the box and its diagonals
    // With the fallback in cell 0, these 127 names fill the first row of 128.
    for (int i = 1; i < 128; ++i) atlas.icon(fmt::format("test::{}", i));
    EXPECT_EQ(atlas.texture_height(), 32u);
    const IconEntry e128 = atlas.icon("test::128");
    EXPECT_EQ(e128.x, 0);
    EXPECT_EQ(e128.y, 16);
    EXPECT_EQ(atlas.entry_count(), 129u);
    atlas.icon("test::5");
    EXPECT_EQ(atlas.entry_count(), 129u);  // known names are not added again
    EXPECT_EQ(atlas.texture_height(), 32u);
    atlas.icon("test::129-more");
    // The atlas holds 130 entries before this loop and 257 after it, one more than two rows of
    // 128, so a third row of 16 px is added.
    for (int i = 0; i < 127; ++i) atlas.icon(fmt::format("fill::{}", i));
    EXPECT_EQ(atlas.texture_height(), 48u);
}

TEST(IconAtlas, UnknownNamesGetAQuietTransparentCell) {
    IconAtlas atlas(true, 1, 1);
    // An unknown name must not write a message, so stderr is captured around both lookups.
    testing::internal::CaptureStderr();
    const IconEntry a = atlas.icon("nofont::nothing");
    const IconEntry b = atlas.icon("no separator");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(a.present);
    EXPECT_FALSE(b.present);
    EXPECT_EQ(ink(atlas, a), 0);
    EXPECT_EQ(atlas.icon("nofont::nothing").x, a.x);  // the same entry again
}

TEST(IconTable, EveryNamedIconHasAGlyphThatInksItsCell) {
    for (const bool large : {false, true}) {
        IconAtlas atlas(large, 1, 1);
        for (const IconGlyph& g : icon_table()) {
            const IconEntry e = atlas.icon(g.name);
            EXPECT_TRUE(e.present) << g.name;
            const int n = ink(atlas, e);
            EXPECT_GT(n, atlas.cell_size() / 2) << g.name;  // the three dots of a 16 px menu icon ink 12
            // The limits scale with the cell: more than 8 and fewer than 128 pixels at 16 px, more
            // than 12 and fewer than 288 at 24 px.
            EXPECT_LT(n, atlas.cell_size() * atlas.cell_size() / 2) << g.name << ": a glyph, not a filled block";
        }
    }
    EXPECT_EQ(icon_code_point("app::contextual"), 0xE5D4u);
    EXPECT_FALSE(icon_code_point("app::unknown"));
}

TEST(IconTable, NamesAreUniqueAndEachIsAGroupAndAName) {
    std::set<std::string_view> seen;
    for (const IconGlyph& g : icon_table()) {
        EXPECT_TRUE(seen.insert(g.name).second) << g.name << " is listed twice";
        const std::size_t split = g.name.find("::");
        // The split position is used below, so a name without a separator ends the test here.
        ASSERT_NE(split, std::string_view::npos) << g.name;
        const std::string_view group = g.name.substr(0, split);
        EXPECT_TRUE(group == "app" || group == "action" || group == "tool" || group == "glyph" ||
                    group == "inspector")
            << g.name;
        // Something must follow the separator: "app::" has size 5, which is not above 3 + 2.
        EXPECT_GT(g.name.size(), split + 2) << g.name;
        EXPECT_GE(g.code_point, 0xE000u) << g.name << ": icon glyphs lie in the Private Use Area";
        EXPECT_LE(g.code_point, 0xF8FFu) << g.name;
    }
    // One of each group that panels and tool buttons name.
    for (const char* name : {"app::history_undo", "action::pack", "tool::vertexedit", "glyph::bake_scene"}) {
        EXPECT_TRUE(icon_code_point(name)) << name;
    }
}

}  // namespace
}  // namespace tv::toolkit::draw
