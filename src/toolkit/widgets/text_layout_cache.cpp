#include "toolkit/widgets/text_layout_cache.h"

#include <algorithm>

#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/text_block.h"

namespace tv::toolkit::widgets {

namespace {

bool uses_width(LayoutMode mode) { return mode == LayoutMode::FitWidth || mode == LayoutMode::Wrapped; }

SharedTextLayout lay_out(const TextMeasurer& m, std::uint8_t style, std::string_view text, LayoutMode mode,
                         Length width) {
    auto layout = std::make_shared<TextLayout>();
    if (mode == LayoutMode::Line || mode == LayoutMode::FitWidth) {
        const std::string_view shown =
            mode == LayoutMode::FitWidth ? Label::fitting_prefix(m, text, style, width) : text;
        layout->lines.emplace_back(shown);
    } else {
        const std::optional<Length> wrap = mode == LayoutMode::Wrapped ? std::optional(width) : std::nullopt;
        for (std::string_view l : Paragraph::lines(m, text, style, wrap)) layout->lines.emplace_back(l);
    }
    for (const std::string& l : layout->lines) layout->size.w = std::max(layout->size.w, m.measure(l, style).width);
    layout->size.h = static_cast<Length>(layout->lines.size()) * line_height(&m, style);
    return layout;
}

}  // namespace

SharedTextLayout CachedTextLayout::get(const TextMeasurer& m, std::uint8_t style, std::string_view text,
                                       LayoutMode mode, Length width) {
    const FontKey font{&m, style, line_height(&m, style)};
    std::optional<Slot>& slot = slots_[uses_width(mode) ? 1 : 0];
    if (slot && slot->font != font) slot.reset();
    const bool stale = !slot || slot->mode != mode || (uses_width(mode) && slot->width != width);
    if (stale) slot = Slot{font, mode, width, lay_out(m, style, text, mode, width)};
    return slot->layout;
}

void take_over_layouts(const std::any& retained, std::shared_ptr<const std::string>& text, CachedTextLayout& cache) {
    const auto* previous = std::any_cast<RetainedText>(&retained);
    if (!previous || !previous->text || !text) return;
    if (previous->text != text && *previous->text != *text) return;
    text = previous->text;
    cache = previous->cache;
}

}  // namespace tv::toolkit::widgets
