#include "toolkit/widgets/text_block.h"

#include <unicode/utf8.h>

#include <algorithm>

#include "toolkit/draw/glyph_run.h"
#include "toolkit/text/text_layout.h"
#include "toolkit/widgets/value.h"

namespace tv::toolkit::widgets {

namespace {

Length aligned_in(Align a, Length room) { return a == Align::Centre ? room >> 1 : a == Align::End ? room : 0; }

}  // namespace

namespace {

std::string_view without_trailing_spaces(std::string_view line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

// The last of the opportunities [first, n) for which `fits` holds, or
// `first` when none does. The search starts at `guess` and doubles its steps
// away from it, then halves them: lines of a paragraph tend to take as many
// opportunities as the line before, so a guess from that line makes a long
// text cost a few measurements per line.
template <class Fits>
std::size_t last_fitting(std::size_t first, std::size_t n, std::size_t guess, const Fits& fits) {
    std::size_t lo = first;  // `first`, or an opportunity that fits
    std::size_t hi = n;      // `n`, or one that does not
    std::size_t step = 1;
    if (fits(guess)) {
        lo = guess;
        while (lo + step < n && fits(lo + step)) {
            lo += step;
            step *= 2;
        }
        hi = std::min(lo + step, n);
    } else {
        hi = guess;
        while (hi > first) {
            const std::size_t below = hi - std::min(step, hi - first);
            if (fits(below)) {
                lo = below;
                break;
            }
            hi = below;
            step *= 2;
        }
    }
    while (hi > lo + 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    return lo;
}

// Breaks one line (no line feed) at its break opportunities `breaks` (byte
// offsets into `line`, ascending, ending with its size) so that each piece
// fits `width`; a piece with no opportunity inside the width stays whole.
// `taken` carries how many opportunities the last piece passed over.
void wrap_line(const TextMeasurer& m, std::string_view line, const std::vector<std::size_t>& breaks, std::uint8_t style,
               Length width, std::size_t& taken, std::vector<std::string_view>& out) {
    std::size_t start = 0;
    std::size_t first = 0;  // the first opportunity after `start`
    const auto fits = [&](std::size_t i) {
        return m.measure(without_trailing_spaces(line.substr(start, breaks[i] - start)), style).width <= width;
    };
    while (first < breaks.size()) {
        const std::size_t end = last_fitting(first, breaks.size(), std::min(first + taken, breaks.size() - 1), fits);
        if (end + 1 == breaks.size()) break;  // the rest fits
        const std::string_view piece = without_trailing_spaces(line.substr(start, breaks[end] - start));
        if (!piece.empty()) out.push_back(piece);
        start = breaks[end];
        taken = end - first;
        first = end + 1;
    }
    out.push_back(line.substr(start));
}

}  // namespace

std::vector<std::string_view> Paragraph::lines(const TextMeasurer& m, std::string_view text, std::uint8_t style,
                                               std::optional<Length> width) {
    std::vector<std::string_view> out;
    const std::vector<text::LineBreak> all = width ? text::line_breaks(text) : std::vector<text::LineBreak>{};
    auto next = all.begin();
    std::vector<std::size_t> breaks;
    std::size_t taken = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t feed = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, feed - start);
        if (!width || line.empty()) {
            out.push_back(line);
        } else {
            // The opportunities inside this line, relative to it.
            breaks.clear();
            for (; next != all.end() && next->at <= feed; ++next) {
                if (next->at > start && next->at < feed) breaks.push_back(next->at - start);
            }
            breaks.push_back(line.size());
            wrap_line(m, line, breaks, style, *width, taken, out);
        }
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
        const Length whole = extent(*ctx.measurer, std::nullopt).w;
        return preferred_cap_ ? std::min(whole, *preferred_cap_) : whole;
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
    const Length top = aligned_in(align_v_, r.h - shown->size.h);
    const Color color = p.theme().content_color(color_, visual_state(state));
    // Only the lines within the clips in force (a long text in a scroll
    // view shows a few of its lines).
    std::size_t first = 0, end = shown->lines.size();
    if (const std::optional<Rect> visible = draw::visible_element_area(p); visible && lh > 0) {
        const auto line_at = [&](std::int64_t y) {
            return static_cast<std::size_t>(std::clamp<std::int64_t>(y / lh, 0, std::int64_t(end)));
        };
        first = line_at(std::int64_t{visible->y} - top - lh);
        end = line_at(std::int64_t{visible->y} + visible->h - top + 2 * lh);
    }
    for (std::size_t i = first; i < end; ++i) {
        const std::string& l = shown->lines[i];
        const Length x = align_h_ == Align::Start ? 0 : aligned_in(align_h_, r.w - m->measure(l, style()).width);
        draw_text(p, {x, top + static_cast<Length>(i) * lh}, l, style(), color);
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
