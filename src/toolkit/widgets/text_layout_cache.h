#pragma once

// Laid-out text kept between frames: labels and paragraphs measure and draw
// the same text every frame, and a tree rebuild hands the layouts on to the
// new widget when the text is unchanged.

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/widget.h"

namespace tv::toolkit::widgets {

// Lines of one text style and the box they fill (widest line by the line
// height times the line count).
struct TextLayout {
    std::vector<std::string> lines;
    Size size;
};
using SharedTextLayout = std::shared_ptr<const TextLayout>;

enum class LayoutMode : std::uint8_t {
    Line = 0,      // the whole text as one line
    FitWidth = 1,  // one line cut to the longest prefix of whole characters within the width
    Block = 2,     // broken at line feeds only
    Wrapped = 3,   // broken at line feeds and wrapped at the width
};

// A cache belongs to one text: its owner keeps the text unchanged.
class CachedTextLayout {
public:
    // The layout of `text` in `style`; shared out of the cache while the
    // font, the mode and (for the width modes) the width are unchanged.
    SharedTextLayout get(const TextMeasurer& m, std::uint8_t style, std::string_view text, LayoutMode mode,
                         Length width = 0);

private:
    // What tells two fonts apart through the measurer: a theme change of
    // the font size changes the style's line height.
    struct FontKey {
        const TextMeasurer* measurer = nullptr;
        std::uint8_t style = 0;
        Length line_height = 0;
        friend bool operator==(const FontKey&, const FontKey&) = default;
    };
    struct Slot {
        FontKey font;
        LayoutMode mode = LayoutMode::Line;
        Length width = 0;
        SharedTextLayout layout;
    };
    // Slot 0 serves the unconstrained modes, slot 1 the width modes.
    std::optional<Slot> slots_[2];
};

// What a text widget hands to its successor after a rebuild.
struct RetainedText {
    std::shared_ptr<const std::string> text;
    CachedTextLayout cache;
};
// Takes the retained layouts over into `cache` (and shares the text) when
// the retained text equals `text`; otherwise leaves both as they are.
void take_over_layouts(const std::any& retained, std::shared_ptr<const std::string>& text, CachedTextLayout& cache);

}  // namespace tv::toolkit::widgets
