#pragma once

// Shaping of one line: bidi runs in visual order, cut further at script
// changes, each piece shaped with HarfBuzz.

#include <string_view>
#include <vector>

#include "toolkit/text/text_layout.h"

namespace tv::toolkit::text::internal {

struct ShapedLine {
    std::vector<PositionedGlyph> glyphs;
    std::vector<Cluster> clusters;  // source order, positions relative to `start`... absolute bytes
    double width = 0.0;
};

// Shapes the bytes [start, end) of `text` (the whole paragraph, whose
// bidi levels are resolved over all of it) at `scale` logical px per font
// unit. Cluster source positions are absolute byte offsets into `text`.
ShapedLine shape_line(const Font& font, float scale, std::string_view text, std::size_t start, std::size_t end);

}  // namespace tv::toolkit::text::internal
