#pragma once

// The text labels the building blocks are made of, in the panels'
// vocabulary: a text colour level (theme content role 3) and a font style.

#include <cstdint>
#include <string_view>

#include "toolkit/element.h"

namespace tv::panels {

// A label's look when nothing else is asked for: text colour level 2, font
// style 2, start-aligned and vertically centred, first line only.
struct TextLook {
    std::uint8_t color_level = 2;
    std::uint8_t font_style = 2;
    std::uint8_t align_h = 0;  // 0 start, 1 centre, 2 end
};

toolkit::Element text_label(std::string_view text, TextLook look = {});

}  // namespace tv::panels
