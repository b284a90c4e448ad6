#include "toolkit/draw/icon_table.h"

#include <algorithm>

namespace tv::toolkit::draw {
namespace {

// Material Icons code points (Apache-2.0 icon font from Debian's
// fonts-material-design-icons-iconfont).
constexpr IconGlyph kIcons[] = {
    {"app::contextual", 0xE5D4},    // more_vert: the three dots of a context menu
    {"tool::polybuild", 0xEBBB},    // polyline
    {"tool::polyextend", 0xE260},   // linear_scale
    {"tool::polycontour", 0xE90B},  // all_out: rings around a centre
    {"tool::polyloop", 0xE3A2},     // blur_circular
    {"tool::knife", 0xE14E},        // content_cut
};

}  // namespace

std::span<const IconGlyph> icon_table() { return kIcons; }

std::optional<char32_t> icon_code_point(std::string_view name) {
    const auto* it =
        std::find_if(std::begin(kIcons), std::end(kIcons), [&](const IconGlyph& g) { return g.name == name; });
    if (it == std::end(kIcons)) return std::nullopt;
    return it->code_point;
}

}  // namespace tv::toolkit::draw
