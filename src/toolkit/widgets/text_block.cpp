#include "toolkit/widgets/text_block.h"

#include <unicode/utf8.h>

#include <algorithm>

#include "toolkit/widgets/value.h"

namespace tv::toolkit::widgets {

namespace {

Length aligned_in(Align a, Length room) { return a == Align::Centre ? room >> 1 : a == Align::End ? room : 0; }

}  // namespace

std::vector<std::string_view> Paragraph::lines(const TextMeasurer& m, std::string_view text, std::uint8_t style,
                                               std::optional<Length> width) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t feed = std::min(text.find('\n', start), text.size());
        std::string_view rest = text.substr(start, feed - start);
        while (width && m.measure(rest, style).width > *width) {
            // The last space that keeps the line within the width.
            std::size_t cut = std::string_view::npos;
            for (std::size_t s = rest.find(' '); s != std::string_view::npos; s = rest.find(' ', s + 1)) {
                if (m.measure(rest.substr(0, s), style).width > *width) break;
                cut = s;
            }
            if (cut == std::string_view::npos) cut = rest.find(' ');
            if (cut == std::string_view::npos || cut == 0) break;
            out.push_back(rest.substr(0, cut));
            rest.remove_prefix(cut + 1);
        }
        out.push_back(rest);
        start = feed + 1;
    }
    return out;
}

SharedTextLayout Paragraph::layout(const TextMeasurer& m, std::optional<Length> width) const {
    return width ? cache_.get(m, style(), *text_, LayoutMode::Wrapped, *width)
                 : cache_.get(m, style(), *text_, LayoutMode::Block);
}

Size Paragraph::extent(const TextMeasurer& m, std::optional<Length> width) const { return layout(m, width)->size; }

Length Paragraph::min_extent(const LayoutContext& ctx, int axis) const {
    if (!ctx.measurer || !ctx.measurer->has_style(style())) return 0;
    if (axis == 0 && wrap_) return 0;
    const Size s = extent(*ctx.measurer, wrap_ ? width_ : std::nullopt);
    return axis == 0 ? s.w : s.h;
}

Length Paragraph::preferred_extent(const LayoutContext& ctx, int axis) const {
    if (axis == 0 && wrap_ && ctx.measurer && ctx.measurer->has_style(style())) {
        return extent(*ctx.measurer, std::nullopt).w;
    }
    return min_extent(ctx, axis);
}

void Paragraph::layout_children(const LayoutContext& ctx, Element& self, int axis, bool distribute) {
    // The width is settled before the height is measured: wrap at it.
    if (!distribute && axis == 1 && wrap_) width_ = self.size.w;
    Widget::layout_children(ctx, self, axis, distribute);
}

void Paragraph::draw(Painter& p, DrawState state) {
    const TextMeasurer* m = p.text();
    if (!m || !m->has_style(style())) return;
    const Rect r = p.element_rect();
    const SharedTextLayout shown = layout(*m, wrap_ ? std::optional(r.w) : std::nullopt);
    const Length lh = line_height(m, style());
    Length y = aligned_in(align_v_, r.h - shown->size.h);
    const Color color = p.theme().content_color(color_, visual_state(state));
    for (const std::string& l : shown->lines) {
        draw_text(p, {aligned_in(align_h_, r.w - m->measure(l, style()).width), y}, l, style(), color);
        y += lh;
    }
}

std::vector<std::vector<std::string_view>> TextGrid::rows() const {
    std::vector<std::vector<std::string_view>> out(1);
    std::int32_t i = 0;
    const auto n = static_cast<std::int32_t>(text_.size());
    while (i < n) {
        const std::int32_t begin = i;
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text_.data()), i, n, c);
        if (c == '\n') {
            out.emplace_back();
            continue;
        }
        if ((c >= 0 && c < 32) || (c >= 127 && c < 160)) continue;
        if (out.back().size() == columns_) out.emplace_back();
        out.back().push_back(
            std::string_view(text_).substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(i - begin)));
    }
    return out;
}

Length TextGrid::min_extent(const LayoutContext& ctx, int axis) const {
    if (!ctx.measurer || !ctx.measurer->has_style(style_)) return 0;
    const auto rs = rows();
    if (axis == 1) return static_cast<Length>(rs.size()) * line_height(ctx.measurer, style_);
    std::size_t widest = 0;
    for (const auto& r : rs) widest = std::max(widest, r.size());
    return static_cast<Length>(widest) * ctx.measurer->measure("M", style_).width;
}

void TextGrid::draw(Painter& p, DrawState state) {
    const TextMeasurer* m = p.text();
    if (!m || !m->has_style(style_)) return;
    const Length cell = m->measure("M", style_).width;
    const Length lh = line_height(m, style_);
    const Color color = p.theme().content_color(color_, visual_state(state));
    Length y = 0;
    for (const auto& row : rows()) {
        Length x = 0;
        for (std::string_view ch : row) {
            draw_text(p, {x, y}, ch, style_, color);
            x += cell;
        }
        y += lh;
    }
}

}  // namespace tv::toolkit::widgets
