/*
 * Measures and draws text from the atlases, treating a string that is one icon glyph as an icon.
 * Shaped runs are cached in two generations: new runs enter recent_, and a hit in older_ moves
 * back to it. When recent_ is full it replaces older_, so runs not used for a while drop out
 * without any per-run record of age. Measuring reads this cache but adds nothing to it.
 */
#include "toolkit/draw/atlas_text_drawer.h"

#include <unicode/utf8.h>

#include <limits>

#include "base/log.h"
#include "toolkit/draw/glyph_run.h"
#include "toolkit/draw/icon_table.h"

namespace tv::toolkit::draw {
namespace {

// Icons in text stand in a line of text: the small atlas's 16 px cell.
constexpr Length kIconExtent = 16 * kPixel;

constexpr std::string_view kIconSetNames[] = {"Base16", "Base24", "Base32"};

}  // namespace

std::size_t AtlasTextDrawer::RunHash::operator()(const RunKey& k) const {
    // The multiplication spreads the small style number over many bits, so one text in two styles
    // gets different hashes.
    return std::hash<std::string_view>{}(k.text) ^ (std::size_t{k.style} * 0x9E3779B97F4A7C15ull);
}

AtlasTextDrawer::AtlasTextDrawer(text::StyleTable styles, ToolkitResources& resources)
    : styles_(std::move(styles)), resources_(&resources) {}

// Both generations go, since their layouts were made with the old styles.
void AtlasTextDrawer::reset(text::StyleTable styles, ToolkitResources& resources) {
    styles_ = std::move(styles);
    resources_ = &resources;
    recent_.clear();
    older_.clear();
}

std::optional<std::string_view> AtlasTextDrawer::icon_name_of(std::string_view text) {
    // Icon glyphs lie in the Private Use Area: three bytes in UTF-8.
    if (text.size() != 3) return std::nullopt;
    std::int32_t i = 0;
    UChar32 c = 0;
    // Moves i past one character, so i == 3 means that character fills the string; "abc" stops at
    // 1. Malformed input gives a negative c, which the range test refuses.
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, 3, c);
    if (i != 3 || c < 0xE000 || c > 0xF8FF) return std::nullopt;
    for (const IconGlyph& g : icon_table()) {
        if (g.code_point == static_cast<char32_t>(c)) return g.name;
    }
    return std::nullopt;
}

const AtlasTextDrawer::Run* AtlasTextDrawer::find_run(RunKey key) const {
    if (const auto it = recent_.find(key); it != recent_.end()) return &it->second;
    const auto old = older_.find(key);
    if (old == older_.end()) return nullptr;
    // Moves the map node itself, so the run is not copied and references to it stay valid.
    auto node = older_.extract(old);
    return &recent_.insert(std::move(node)).position->second;
}

// The reference lasts until the run drops out of older_, so callers should use it at once.
const text::TextLayout& AtlasTextDrawer::shaped(const text::TextStyle& s, std::string_view text,
                                                std::uint8_t style) const {
    if (const Run* run = find_run({text, style})) return run->layout;
    ++shapings_;
    // Runs brought back by find_run may push recent_ past the capacity, hence >=.
    if (recent_.size() >= kRunCapacity) {
        older_ = std::move(recent_);
        // A moved-from map has no specified content, so it is cleared before use.
        recent_.clear();
    }
    Run run{std::make_unique<std::string>(text),
            text::TextLayout::layout(s, text, std::numeric_limits<double>::infinity())};
    // The key views the run's own heap copy of the text, which stays put when the run moves into
    // the map. A view of the caller's text could outlive that text.
    const RunKey key{*run.text, style};
    return recent_.emplace(key, std::move(run)).first->second.layout;
}

TextMetrics AtlasTextDrawer::measure(std::string_view text, std::uint8_t style) const {
    const text::TextStyle* s = styles_.style(style);
    if (!s) return {};
    if (icon_name_of(text)) return {kIconExtent, s->line_height};
    // A run already shaped for drawing answers without shaping again; a
    // text only measured (a paragraph trying where to wrap) is not kept.
    if (const Run* run = find_run({text, style})) {
        // Layout widths are in pixels and lengths in 1/256 pixel: 10.5 becomes 2688.
        return {base::saturating_round<Length>(run->layout.width * 256.0), s->line_height};
    }
    return styles_.measure(text, style);
}

void AtlasTextDrawer::draw(Painter& p, Point at, std::string_view text, std::uint8_t style, std::uint32_t argb) const {
    const text::TextStyle* s = styles_.style(style);
    if (!s) return;
    if (const auto name = icon_name_of(text)) {
        // Centres the icon in the line: a 20 px line puts it 2 px down.
        const Length top = at.y + (s->line_height - kIconExtent) / 2;
        // Icon sets are numbered one below their atlas index.
        draw_icon(p, {at.x, top}, *name, kSmallIcons - 1, argb);
        return;
    }
    draw_glyph_run(p, resources_->text_atlas, at.x, at.y, shaped(*s, text, style), to_shape_rgba(argb));
}

Length AtlasTextDrawer::icon_size(std::uint8_t set) const {
    return set < resources_->icons.size() ? resources_->icons[set].logical_size() : 0;
}

void AtlasTextDrawer::draw_icon(Painter& p, Point at, std::string_view name, std::uint8_t set,
                                std::uint32_t argb) const {
    if (set >= resources_->icons.size()) return;
    const auto atlas_index = static_cast<std::uint8_t>(set + 1);
    IconAtlas& atlas = resources_->icon_atlas(atlas_index);
    std::string_view shown = kFallbackIcon;
    if (icon_code_point(name) && atlas.icon(name).present) {
        // Each missing name is logged once per set, as drawing would otherwise repeat the error.
        // The fallback icon is shown in its place.
        shown = name;
    } else if (name != "TODO" && name != kFallbackIcon && !reported_[set].contains(name)) {
        reported_[set].emplace(name);
        base::log_error("Icon not found: {} in {}", name, kIconSetNames[set]);
    }
    draw::draw_icon(p, atlas, atlas_index, shown, at.x, at.y, to_shape_rgba(argb));
}

}  // namespace tv::toolkit::draw
