#pragma once

// Text styles and laid-out text. A style binds a font to a size (1/256
// logical px) and the display scale; a layout holds lines of positioned
// glyphs (logical px, from the line start and baseline) and the clusters that
// map them back to the source bytes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/text/font.h"
#include "toolkit/units.h"

namespace tv::toolkit::text {

struct TextStyle {
    std::shared_ptr<const Font> font;
    Length size = 0;             // em size, 1/256 logical px
    float display_scale = 1.0f;  // device px per logical px
    float device_scale = 0.0f;   // device px per font unit
    float logical_scale = 0.0f;  // logical px per font unit
    Length ascent = 0;           // 1/256 logical px
    Length line_height = 0;      // 1/256 logical px

    // Stops the program on a size below 1 or a display scale that is not a
    // finite positive number: styles are made from fixed tables.
    static TextStyle create(std::shared_ptr<const Font> font, Length size, float display_scale);
};

struct PositionedGlyph {
    double x = 0.0;  // logical px from the line start
    double y = 0.0;  // logical px from the baseline, down
    std::uint16_t id = 0;
};

struct Cluster {
    std::uint32_t start = 0;  // source bytes [start, end)
    std::uint32_t end = 0;
    double x = 0.0;
    double advance = 0.0;
    bool right_to_left = false;
};

struct TextLine {
    std::vector<PositionedGlyph> glyphs;
    std::vector<Cluster> clusters;  // in source order
    std::uint32_t source_start = 0;
    std::uint32_t source_end = 0;
    double width = 0.0;     // logical px
    double baseline = 0.0;  // logical px from the top of the layout
    std::uint64_t first_glyph = 0;
};

struct TextLayout {
    std::vector<TextLine> lines;
    std::shared_ptr<const Font> font;
    Length size = 0;
    float display_scale = 1.0f;
    float device_scale = 0.0f;
    float logical_scale = 0.0f;
    Length ascent = 0;
    Length line_height = 0;
    double width = 0.0;  // the widest line, never below 0
    std::uint64_t glyph_count = 0;
    double lowest_glyph_y = 0.0;
    double highest_glyph_y = 0.0;

    // One line without wrapping, bidi levels over the whole text.
    static TextLayout shape_run(const TextStyle& style, std::string_view text);
    // Wrapped at `max_width` logical px on line-break opportunities (a word
    // longer than a line is cut between clusters); "\n" always breaks.
    static TextLayout layout(const TextStyle& style, std::string_view text, double max_width);
};

struct LineBreak {
    std::size_t at = 0;  // byte offset
    bool mandatory = false;
};

// Where lines of `text` may break (ICU's line-breaking rules: after spaces,
// between ideographs, ...), as byte offsets after its start, ending with
// the text's end.
std::vector<LineBreak> line_breaks(std::string_view text);

// The width of one unwrapped line of text, in 1/256 logical px.
Length measure_text_width(const TextStyle& style, std::string_view text);

// The text before the first carriage return or line feed.
std::string first_line(std::string_view text);

// The character index (Unicode scalar values) of the grapheme boundary
// nearest to `x` logical px in an unwrapped layout of `text`.
std::size_t index_at_x(const TextStyle& style, std::string_view text, double x);

}  // namespace tv::toolkit::text
