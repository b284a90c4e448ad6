/*
 * Checks the shape records a Painter writes: how lengths are rounded and clamped into packed
 * fields, and which identities and positions glyphs get. The tests paint through Painted and read
 * the records back from the painter's output, without a GPU. Lengths are in units of 1/256 px, so
 * 640 stands for 2.5 px in the cases. Later tests cover text whose identities follow from its
 * content, including numbering that runs up against the largest ordinal.
 */
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "toolkit/draw/glyph_run.h"

namespace tv::toolkit::draw {
namespace {

// The painter is given the address of the theme beside it, so a Painted must stay where it was
// built.
struct Painted {
    Theme theme{dark_theme_data()};
    Painter painter;
    explicit Painted(float scale = 1.0f) { painter.begin(&theme, scale, std::nullopt); }
    // At least one shape must have been painted. The cast is there because output() is not a const
    // method.
    const Shape& last() const { return const_cast<Painter&>(painter).output().shapes.back(); }
};

// Byte 0 is the corner radius, 1 the border, 2 the shadow size and 3 its offset, so i runs from 0
// to 3.
std::uint8_t style_byte(const Shape& s, int i) { return static_cast<std::uint8_t>(s.style_geom >> (8 * i)); }

// Style lengths are bytes of whole device pixels: lengths of 256 px and
// more and negative lengths clamp instead of wrapping round (300 px would
// otherwise become 44 px and a -1 px offset 255 px).
TEST(ShapeRecord, StyleLengthsSaturateToABytesRange) {
    struct Case {
        float scale;
        Length radius, border, shadow, offset;
        std::array<std::uint8_t, 4> bytes;
    };
    // In the third row the scale is applied before the clamp: 150 px at scale 2 is 300 and becomes
    // 255, while a quarter pixel becomes 0.5 and rounds to 1. The smallest Length in the last row
    // must clamp to 0 like any other negative length.
    const std::vector<Case> cases = {
        {1.0f, 300 * kPixel, 2 * kPixel, 8 * kPixel, -5 * kPixel, {255, 2, 8, 0}},
        {1.0f, 255 * kPixel, 256 * kPixel, 0, 3 * kPixel, {255, 255, 0, 3}},
        {2.0f, 100 * kPixel, 150 * kPixel, kPixel / 4, kPixel / 2, {200, 255, 1, 1}},  // 0.5 px rounds up
        {1.0f, 640, -640, 0, std::numeric_limits<Length>::min(), {3, 0, 0, 0}},        // 2.5 px becomes 3
    };
    for (const Case& c : cases) {
        Painted p(c.scale);
        p.painter.push_rect({0, 0, 10 * kPixel, 10 * kPixel}, {.corner_radius = c.radius,
                                                               .border_width = c.border,
                                                               .shadow_size = c.shadow,
                                                               .shadow_offset = c.offset});
        const Shape& s = p.last();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(style_byte(s, i), c.bytes[i]) << "byte " << i << " radius " << c.radius;
    }
}

TEST(ShapeRecord, PositionsRoundHalfAwayFromZeroAndSaturate) {
    struct Case {
        Length x, w;
        std::int16_t device_x;
        std::uint16_t device_w;
    };
    // Positions are signed 16-bit values and sizes unsigned ones, so the same kind of excess stops
    // at 32767 or -32768 for x but at 65535 for w. 639 units are just under 2.5 px and round down
    // to 2.
    const std::vector<Case> cases = {
        {40000 * kPixel, 10 * kPixel, 32767, 10},
        {-40000 * kPixel, 70000 * kPixel, -32768, 65535},
        {640, 640, 3, 3},     // 2.5 px
        {-640, -640, -3, 0},  // -2.5 px; a negative size is empty
        {639, 0, 2, 0},
    };
    for (const Case& c : cases) {
        Painted p;
        p.painter.push_rect({c.x, 0, c.w, kPixel}, {});
        EXPECT_EQ(low_i16(p.last().geom[0]), c.device_x) << c.x;
        EXPECT_EQ(static_cast<std::uint16_t>(p.last().geom[1] & 0xFFFF), c.device_w) << c.w;
    }
}

TEST(GlyphRun, EveryGlyphTakesAnIdentityAndSubpixelPositionsAreCachedApart) {
    const text::StyleTable styles = text::default_style_table(1.0f);
    TextAtlas atlas;
    Painted p;
    draw_text(p.painter, atlas, styles, 0, 0, "a b", 1, 0xFFFFFFFFu);
    // This refers to the painter's live output, so the rectangle pushed further down shows up in
    // it too.
    const PaintOutput& out = p.painter.output();
    ASSERT_EQ(out.shapes.size(), 2u);  // the space draws nothing
    EXPECT_EQ(out.identities[0].ordinal, 0u);
    EXPECT_EQ(out.identities[1].ordinal, 2u);  // ...but keeps its ordinal
    for (const Shape& s : out.shapes) {
        EXPECT_EQ(s.type(), ShapeType::Glyph);
        EXPECT_EQ(s.atlas_index(), 0);
    }
    // The next shape of the scope comes after all three glyphs.
    p.painter.push_rect({0, 0, kPixel, kPixel}, {});
    EXPECT_EQ(out.identities.back().ordinal, 3u);

    const std::size_t cached = atlas.cached_glyphs();
    draw_text(p.painter, atlas, styles, 10 * kPixel, 0, "a", 1, 0xFFFFFFFFu);
    draw_text(p.painter, atlas, styles, 10 * kPixel + kPixel / 4, 0, "a", 1, 0xFFFFFFFFu);
    draw_text(p.painter, atlas, styles, 11 * kPixel, 0, "a", 1, 0xFFFFFFFFu);
    EXPECT_EQ(atlas.cached_glyphs(), cached + 1);  // x 10.0 and 11.0 share an entry with x 0; 10.25 does not
    const auto& shapes = p.painter.output().shapes;
    // The last three shapes are the glyphs at x 10, 10.25 and 11, so the last and the third from
    // last are one pixel apart.
    EXPECT_EQ(low_i16(shapes[shapes.size() - 1].geom[0]) - low_i16(shapes[shapes.size() - 3].geom[0]), 1);
}

TEST(GlyphRun, AStyleBeyondTheTableDrawsNothing) {
    const text::StyleTable styles = text::default_style_table(1.0f);
    TextAtlas atlas;
    Painted p;
    draw_text(p.painter, atlas, styles, 0, 0, "Hello", 99, 0xFFFFFFFFu);
    EXPECT_TRUE(p.painter.output().shapes.empty());
}

TEST(GlyphRun, CentredAndEndAlignmentMoveShortLinesWithinTheLayout) {
    const text::StyleTable styles = text::default_style_table(1.0f);
    // The huge width limit leaves the newline as the only line break.
    const text::TextLayout layout = text::TextLayout::layout(*styles.style(1), "WWWWWW\nW", 1e9);
    ASSERT_EQ(layout.lines.size(), 2u);
    std::array<int, 3> second_line_x{};
    for (int align = 0; align < 3; ++align) {
        TextAtlas atlas;
        Painted p;
        draw_glyph_run(p.painter, atlas, 0, 0, layout, 0xFFFFFFFFu, static_cast<TextAlign>(align));
        // The second line is a single W, so the last shape gives that line's position.
        second_line_x[align] = low_i16(p.painter.output().shapes.back().geom[0]);
    }
    // The free space is what the short line lacks to the layout's width: centring moves it by half
    // of that, end alignment by all of it. The tolerance of 1 allows for rounding to whole pixels.
    const double free = layout.width - layout.lines[1].width;
    EXPECT_NEAR(second_line_x[1] - second_line_x[0], free / 2, 1.0);
    EXPECT_NEAR(second_line_x[2] - second_line_x[0], free, 1.0);
}

}  // namespace
}  // namespace tv::toolkit::draw

namespace tv::toolkit::draw {
namespace {

TEST(KeyedText, IdentitiesFollowTheTextAndTheTextIsCentred) {
    const text::StyleTable styles = text::default_style_table(1.0f);
    TextAtlas atlas;
    // Returns the output by value, so it outlives the local Painted it came from.
    const auto paint = [&](std::string_view text, DrawState state) {
        Painted p;
        Element element;
        element.size = {200 * kPixel, 40 * kPixel};
        p.painter.enter_element(element);
        draw_text_keyed(p.painter, atlas, styles, text, 1, ContentRole{.kind = 2, .level = 0}, state);
        return p.painter.output();
    };
    const PaintOutput a = paint("Apply", DrawState::Normal);
    const PaintOutput same = paint("Apply", DrawState::Normal);
    const PaintOutput other = paint("Apple", DrawState::Normal);
    ASSERT_EQ(a.shapes.size(), 5u);
    EXPECT_EQ(a.identities, same.identities);
    // The texts differ only in their last letter, yet already the first glyph's ordinal differs:
    // the numbering starts from the whole text.
    EXPECT_NE(a.identities.front().ordinal, other.identities.front().ordinal);
    EXPECT_EQ(a.identities[1].ordinal, a.identities[0].ordinal + 1);

    // Centred: the ink's middle lies near the element's middle.
    int left = 1 << 30, right = -(1 << 30);
    for (const Shape& s : a.shapes) {
        left = std::min(left, int{low_i16(s.geom[0])});
        right = std::max(right, low_i16(s.geom[0]) + static_cast<int>(s.geom[1] & 0xFFFF));
    }
    // The element is 200 px wide. The tolerance allows for ink that does not fill its glyphs
    // evenly.
    EXPECT_NEAR((left + right) / 2.0, 100.0, 2.0);

    const Theme theme(dark_theme_data());
    EXPECT_EQ(a.shapes[0].color_primary,
              to_shape_rgba(theme.content_color({.kind = 2, .level = 0}, VisualState::Normal)));
    EXPECT_EQ(paint("Apply", DrawState::Disabled).shapes[0].color_primary,
              to_shape_rgba(theme.content_color({.kind = 2, .level = 0}, VisualState::Disabled)));
}

}  // namespace
}  // namespace tv::toolkit::draw

namespace tv::toolkit::draw {
namespace {

TEST(KeyedText, ATextNumberedFromNearTheLastOrdinalStillDrawsEveryGlyph) {
    // The hash of this 200-letter text numbers its glyphs from 52 below the
    // largest ordinal: they go on under another scope key.
    const std::string text = std::string(192, 'W') + "00235951";
    const text::StyleTable styles = text::default_style_table(1.0f);
    TextAtlas atlas;
    Painted p;
    Element element;
    element.size = {200 * kPixel, 40 * kPixel};
    p.painter.enter_element(element);
    draw_text_keyed(p.painter, atlas, styles, text, 1, ContentRole{.kind = 2, .level = 0}, DrawState::Normal);
    const PaintOutput& out = p.painter.output();
    EXPECT_EQ(out.shapes.size(), 200u);
    // Scope and ordinal are compared as a pair, because ordinals may repeat once the numbering
    // goes on under another scope.
    std::set<std::pair<std::uint64_t, std::uint32_t>> distinct;
    for (const ShapeIdentity& id : out.identities) distinct.insert({id.scope, id.ordinal});
    EXPECT_EQ(distinct.size(), out.identities.size());
}

}  // namespace
}  // namespace tv::toolkit::draw
