#pragma once

// The program's icon names and the icon font glyphs that show them.

#include <optional>
#include <span>
#include <string_view>

namespace tv::toolkit::draw {

struct IconGlyph {
    std::string_view name;  // "group::icon"
    char32_t code_point;    // in the icon font
};

// Every named icon; names without a glyph of the font are drawn by the
// atlas itself (only the fallback box so far).
std::span<const IconGlyph> icon_table();
std::optional<char32_t> icon_code_point(std::string_view name);

}  // namespace tv::toolkit::draw
