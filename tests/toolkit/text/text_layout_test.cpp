/*
 * Shapes and lays out short texts with the UI font and checks styles, glyphs, clusters, line
 * breaks and the mapping from an x position to a character. Expected widths are mostly derived
 * from measurements of the same font, so the tests do not depend on exact letter widths. Two units
 * meet here: layouts give widths and baselines in pixels as doubles, while styles and measured
 * sizes are integer Lengths of 1/256 px. Source positions in lines and clusters count bytes, but
 * index_at_x counts characters.
 */
#include <gtest/gtest.h>

#include <string>

#include "toolkit/text/text_layout.h"
#include "toolkit/text/text_measurer.h"

namespace tv::toolkit::text {
namespace {

TextStyle style_px(int px, float scale = 1.0f) { return TextStyle::create(ui_font(), px * kPixel, scale); }

// Every byte of [start, end) belongs to exactly one cluster, in source order.
void expect_clusters_tile(const TextLine& line, std::size_t start, std::size_t end) {
    // Holds where the next cluster must start, so a gap, an overlap or an empty cluster fails at
    // the place where it occurs.
    std::size_t at = start;
    for (const Cluster& c : line.clusters) {
        EXPECT_EQ(c.start, at);
        EXPECT_GT(c.end, c.start);
        at = c.end;
    }
    EXPECT_EQ(at, end);
}

TEST(TextStyle, ScalesAndMetricsFollowTheFont) {
    const auto font = ui_font();
    ASSERT_NE(font, nullptr);
    const FontMetrics& m = font->metrics();
    ASSERT_EQ(m.units_per_em, 1000);
    struct Case {
        Length size;
        float display_scale;
        float logical_scale;
    };
    // A size of 3584 is 14 px, and 14 / 1000 units per em gives 0.014. The display scale enters
    // only device_scale; ascent and line height come from the logical scale and stay the same on
    // every display.
    for (const Case& c : {Case{3584, 1.0f, 0.014f}, Case{3584, 2.0f, 0.014f}, Case{4096, 1.5f, 0.016f}}) {
        const TextStyle s = TextStyle::create(font, c.size, c.display_scale);
        EXPECT_FLOAT_EQ(s.logical_scale, c.logical_scale);
        EXPECT_FLOAT_EQ(s.device_scale, c.logical_scale * c.display_scale);
        const auto round256 = [&](int units) {
            return static_cast<Length>(std::lround(s.logical_scale * units * 256.0));
        };
        EXPECT_EQ(s.ascent, round256(m.ascender));
        // Each metric is rounded before they are combined; rounding the sum once could differ by a
        // unit. A font's descender is normally negative, so subtracting it adds height.
        EXPECT_EQ(s.line_height, s.ascent + round256(m.line_gap) - round256(m.descender));
        EXPECT_GT(s.line_height, s.ascent);
    }
}

TEST(TextStyleDeathTest, RefusesImpossibleStyles) {
    EXPECT_DEATH(TextStyle::create(ui_font(), 0, 1.0f), "font size must be positive");
    EXPECT_DEATH(TextStyle::create(ui_font(), 3584, 0.0f), "display scale must be finite and positive");
    // NaN compares false with everything, so a plain test for values at or below zero would let it
    // through.
    EXPECT_DEATH(TextStyle::create(ui_font(), 3584, std::nanf("")), "display scale must be finite and positive");
}

TEST(ShapeRun, EmptyTextIsOneEmptyLine) {
    const TextLayout l = TextLayout::shape_run(style_px(14), "");
    // Even an empty text has a line, so code that reads lines[0] needs no special case.
    ASSERT_EQ(l.lines.size(), 1u);
    EXPECT_TRUE(l.lines[0].glyphs.empty());
    EXPECT_EQ(l.width, 0.0);
    EXPECT_EQ(l.lowest_glyph_y, 0.0);
    EXPECT_EQ(l.highest_glyph_y, 0.0);
    EXPECT_EQ(measure_text_width(style_px(14), ""), 0);
}

TEST(ShapeRun, MixedLatinChineseAndJapaneseUseTheOneFace) {
    const std::string text = "Hello, 世界 こんにちは";
    const TextStyle s = style_px(14);
    const TextLayout l = TextLayout::shape_run(s, text);
    ASSERT_EQ(l.lines.size(), 1u);
    const TextLine& line = l.lines[0];
    // "Hello, " has seven characters, then come two ideographs, a space and five kana: 15 in all.
    EXPECT_EQ(line.glyphs.size(), 15u);  // one glyph per character
    for (const PositionedGlyph& g : line.glyphs) EXPECT_NE(g.id, 0) << "missing glyph";
    expect_clusters_tile(line, 0, text.size());
    // Ideographs and kana are full-width: one em each.
    for (const Cluster& c : line.clusters) {
        // Three bytes pick out the ideographs and kana in UTF-8; the Latin letters, comma and
        // spaces here take one byte each.
        if (c.end - c.start == 3) {
            EXPECT_NEAR(c.advance, 14.0, 0.01);
        }
    }
    EXPECT_EQ(measure_text_width(s, text), std::lround(l.width * 256.0));
    // Twice the size is twice as wide.
    EXPECT_NEAR(TextLayout::shape_run(style_px(28), text).width, 2.0 * l.width, 0.01);
}

TEST(ShapeRun, RightToLeftRunIsShapedInVisualOrderWithClustersInSourceOrder) {
    const std::string text = "ab \xD7\x90\xD7\x91\xD7\x92 cd";  // "ab אבג cd"
    // The line is copied out because the layout is a temporary that ends with this statement; a
    // reference into it would dangle.
    const TextLine line = TextLayout::shape_run(style_px(14), text).lines[0];
    expect_clusters_tile(line, 0, text.size());
    std::vector<const Cluster*> hebrew;
    for (const Cluster& c : line.clusters) {
        // "ab " fills bytes 0 to 2 and the three Hebrew letters take two bytes each, so their
        // clusters start at 3, 5 and 7. The space at byte 9 already belongs to the left-to-right
        // text.
        EXPECT_EQ(c.right_to_left, c.start >= 3 && c.start < 9) << c.start;
        if (c.right_to_left) hebrew.push_back(&c);
    }
    ASSERT_EQ(hebrew.size(), 3u);
    // The first letter in memory stands rightmost.
    EXPECT_GT(hebrew[0]->x, hebrew[1]->x);
    EXPECT_GT(hebrew[1]->x, hebrew[2]->x);
    // The left-to-right words keep their places around the run.
    EXPECT_LT(line.clusters.front().x, hebrew[2]->x);
    EXPECT_GT(line.clusters.back().x, hebrew[0]->x);
}

TEST(Layout, BreaksLinesAtOpportunitiesAndNewlines) {
    const TextStyle s = style_px(14);
    // Limits are given as multiples of this width. At 1.6 words "alpha beta" does not fit, while
    // at 2.6 it fits but a third word does not.
    const double word = TextLayout::shape_run(s, "alpha").width;
    struct Case {
        std::string text;
        double max_width;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"alpha beta gamma", 1e9, {"alpha beta gamma"}},
        {"alpha beta gamma", word * 1.6, {"alpha ", "beta ", "gamma"}},
        {"alpha beta gamma", word * 2.6, {"alpha beta ", "gamma"}},
        {"alpha\nbeta", 1e9, {"alpha\n", "beta"}},
        {"abcdefghij", word * 0.5, {"ab", "cd", "ef", "gh", "ij"}},  // a long word is cut between clusters
        {"世界世界", 14.0 * 2.5, {"世界", "世界"}},                  // ideographs break anywhere
        {"", 10.0, {""}},
    };
    for (const Case& c : cases) {
        const TextLayout l = TextLayout::layout(s, c.text, c.max_width);
        std::vector<std::string> got;
        // The source range of a line keeps the space or newline it breaks after, so the pieces
        // joined together give back the whole text.
        for (const TextLine& line : l.lines)
            got.push_back(c.text.substr(line.source_start, line.source_end - line.source_start));
        if (c.text == "abcdefghij") {
            // How many letters fit depends on the font; each line but the last is full.
            EXPECT_GT(got.size(), 2u);
            for (std::size_t i = 0; i + 1 < l.lines.size(); ++i) EXPECT_LE(l.lines[i].width, c.max_width);
            continue;
        }
        EXPECT_EQ(got, c.lines) << c.text << " at " << c.max_width;
        for (std::size_t i = 0; i < l.lines.size(); ++i) {
            // Baselines start one ascent below the top and grow by whole line heights; dividing by
            // 256 turns Lengths into pixels.
            EXPECT_DOUBLE_EQ(l.lines[i].baseline, (s.ascent + i * s.line_height) / 256.0);
        }
    }
}

TEST(Layout, TrailingSpacesDoNotCountAndNegativeWidthsActAsZero) {
    const TextStyle s = style_px(14);
    // One pixel of slack cannot hold three spaces, yet they stay on the first line, whose width is
    // that of "alpha" alone.
    const TextLayout l = TextLayout::layout(s, "alpha   beta", TextLayout::shape_run(s, "alpha").width + 1.0);
    ASSERT_EQ(l.lines.size(), 2u);
    EXPECT_DOUBLE_EQ(l.lines[0].width, TextLayout::shape_run(s, "alpha").width);
    const TextLayout nan_width = TextLayout::layout(s, "a b", std::nan(""));
    EXPECT_EQ(nan_width.lines.size(), TextLayout::layout(s, "a b", 0.0).lines.size());
    // A NaN limit acts as zero. Nothing fits then, but each line still takes one word, so the text
    // breaks into two lines instead of looping or staying whole.
    EXPECT_EQ(nan_width.lines.size(), 2u);
}

TEST(FirstLine, CutsBeforeTheFirstLineBreak) {
    // With "\r\n" the cut comes before the carriage return, so none is left at the end of the
    // result.
    const std::vector<std::pair<std::string, std::string>> cases = {{"one\r\ntwo", "one"},
                                                                    {"one\ntwo", "one"},
                                                                    {"", ""},
                                                                    {"whole line", "whole line"},
                                                                    {"\nx", ""}};
    for (const auto& [in, out] : cases) EXPECT_EQ(first_line(in), out) << in;
}

TEST(StyleTable, MeasuresWithTheStyleAndIgnoresUnknownStyles) {
    const StyleTable table = default_style_table(1.0f);
    const TextMetrics m = table.measure("Hello", 1);
    EXPECT_EQ(m.width, measure_text_width(*table.style(1), "Hello"));
    EXPECT_EQ(m.height, table.style(1)->line_height);
    EXPECT_GT(m.width, 0);
    // An id without a style measures as zero in both directions instead of failing.
    const TextMetrics none = table.measure("Hello", 200);
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
}

TEST(IndexAtX, ReturnsTheNearestGraphemeBoundaryInCharacters) {
    const TextStyle s = style_px(14);
    // Five characters in eight bytes: a, the ideograph, e, the accent and z have indices 0 to 4.
    // The end is therefore 5, where a byte offset would be 8.
    const std::string text = "a世e\xCC\x81z";  // 'e' + combining acute is one grapheme
    const TextLine line = TextLayout::shape_run(s, text).lines[0];
    EXPECT_EQ(index_at_x(s, text, -5.0), 0u);
    EXPECT_EQ(index_at_x(s, text, 1e6), 5u);
    // Just after the ideograph: index 2 (after 'a' and '世').
    const double after_ideograph = line.clusters[1].x + line.clusters[1].advance;
    // A tenth of a pixel past the ideograph's right edge, the boundary just passed is nearer than
    // the one after the accented e.
    EXPECT_EQ(index_at_x(s, text, after_ideograph + 0.1), 2u);
    // Never inside the e + accent grapheme (character index 3).
    for (double x = 0; x < line.width; x += 0.5) EXPECT_NE(index_at_x(s, text, x), 3u);
}

}  // namespace
}  // namespace tv::toolkit::text
