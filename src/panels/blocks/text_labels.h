#pragma once

// The text and icon labels the building blocks are made of, in the panels'
// vocabulary: a text colour level (theme content role 3), a font style, and
// an icon named "group::name".

#include <cstdint>
#include <string_view>

#include "toolkit/element.h"
#include "toolkit/theme.h"

namespace tv::panels {

// A label's look when nothing else is asked for: text colour level 2, font
// style 2, start-aligned and vertically centred, first line only.
struct TextLook {
    std::uint8_t color_level = 2;
    std::uint8_t font_style = 2;
    std::uint8_t align_h = 0;  // 0 start, 1 centre, 2 end
};

toolkit::Element text_label(std::string_view text, TextLook look = {});

// The glyph of icon `name` in `color` (content role 2, the icon colour, by
// default), centred; nothing is drawn for a name the icon table lacks.
toolkit::Element icon_label(std::string_view name, toolkit::ContentRole color = {2, 0, 0});

}  // namespace tv::panels
