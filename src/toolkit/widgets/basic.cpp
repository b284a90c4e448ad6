#include "toolkit/widgets/basic.h"

#include <algorithm>

#include "toolkit/widgets/text_edit.h"
#include "toolkit/widgets/value.h"

namespace tv::toolkit::widgets {

namespace {

std::uint8_t byte_pixels(Length length, float scale) {
    return static_cast<std::uint8_t>(device_pixels_u16(length, scale));
}

Point origin(const Painter& p) {
    return {p.element_rect().x + p.translation().x, p.element_rect().y + p.translation().y};
}

Length halve(Length v) { return v >> 1; }

Length aligned(Align a, Length room) { return a == Align::Centre ? halve(room) : a == Align::End ? room : 0; }

}  // namespace

void push_line(Painter& p, Point a, Point b, Color color, Length width) {
    const Point o = origin(p);
    const float s = p.display_scale();
    Shape shape;
    shape.geom[0] = pack_i16(device_pixels_i16(o.x + a.x, s), device_pixels_i16(o.y + a.y, s));
    shape.geom[1] = pack_i16(device_pixels_i16(o.x + b.x, s), device_pixels_i16(o.y + b.y, s));
    shape.color_primary = to_shape_rgba(color);
    shape.style_geom = byte_pixels(width, s);
    shape.style_geom_extra_and_type = static_cast<std::uint32_t>(ShapeType::Line) << 24;
    p.push_shape(shape);
}

void push_circle(Painter& p, Point centre, Length radius, Color color) {
    const Point o = origin(p);
    const float s = p.display_scale();
    Shape shape;
    shape.geom[0] =
        pack_i16(device_pixels_i16(o.x + centre.x - radius, s), device_pixels_i16(o.y + centre.y - radius, s));
    shape.geom[1] = pack_u16(device_pixels_u16(2 * radius, s), device_pixels_u16(2 * radius, s));
    shape.color_primary = to_shape_rgba(color);
    shape.style_geom_extra_and_type = static_cast<std::uint32_t>(ShapeType::Circle) << 24;
    p.push_shape(shape);
}

void draw_text(Painter& p, Point at, std::string_view text, std::uint8_t style, Color color) {
    const TextMeasurer* t = p.text();
    if (t && t->has_style(style) && !text.empty()) t->draw(p, at, text, style, color);
}

void draw_centred_text(Painter& p, std::string_view text, std::uint8_t style, Color color) {
    const TextMeasurer* t = p.text();
    if (!t || !t->has_style(style)) return;
    const Rect r = p.element_rect();
    const TextMetrics m = t->measure(text, style);
    draw_text(p, {halve(r.w - m.width), halve(r.h - m.height)}, text, style, color);
}

Length line_height(const TextMeasurer* measurer, std::uint8_t style) {
    if (!measurer || !measurer->has_style(style)) return 0;
    return measurer->measure("", style).height;
}

// --- padded stack ---

void padded_layout(const LayoutContext& ctx, Element& self, int axis, bool distribute, Length p) {
    if (!distribute) {
        self.widget->Widget::layout_children(ctx, self, axis, false);
        const Length pad = 2 * p;
        (axis == 0 ? self.size.w : self.size.h) += pad;
        (axis == 0 ? self.measured_pref.w : self.measured_pref.h) += pad;
        (axis == 0 ? self.measured_min.w : self.measured_min.h) += pad;
        return;
    }
    // The children share the box inside the padding.
    const Length full = self.extent(axis);
    self.set_extent(axis, std::max(0, full - 2 * p));
    self.widget->Widget::layout_children(ctx, self, axis, true);
    self.set_extent(axis, full);
}

void padded_place(Element& self, Length p) {
    for (Element& c : self.children) {
        for (int axis = 0; axis < 2; ++axis) {
            const Length room = self.extent(axis) - 2 * p - c.extent(axis);
            const Length v = p + aligned(static_cast<Align>(std::min<std::uint8_t>(c.align[axis], 2)), room);
            (axis == 0 ? c.offset.x : c.offset.y) = v;
        }
    }
}

// --- frame ---

std::optional<ElementSettings> Frame::element_settings(const UpdateContext&) const {
    ElementSettings s;
    s.draws = has_fill();
    s.feedback = false;
    s.interaction = blocking_ ? 1 : has_fill() ? 2 : 0;
    s.modal = blocking_;
    return s;
}

Length Frame::padding(const LayoutContext& ctx) const { return ctx.theme ? ctx.theme->padding(padding_) : 0; }

Length Frame::min_extent(const LayoutContext& ctx, int) const { return 2 * padding(ctx); }

Length Frame::preferred_extent(const LayoutContext& ctx, int) const { return 2 * padding(ctx); }

void Frame::layout_children(const LayoutContext& ctx, Element& self, int axis, bool distribute) {
    padded_layout(ctx, self, axis, distribute, padding(ctx));
}

void Frame::place_children(const LayoutContext& ctx, Element& self) { padded_place(self, padding(ctx)); }

PointerResponse Frame::pointer(EventContext&, const PointerEvent&) {
    return blocking_ ? PointerResponse::HandledStop : PointerResponse::Ignored;
}

void Frame::draw(Painter& p, DrawState state) {
    // Hover and press repaints go to the overlay, where a frame adds nothing.
    if (state == DrawState::Hover || state == DrawState::Pressed) return;
    const Rect r = p.element_rect();
    p.push_rect({0, 0, r.w, r.h}, p.theme().color(role_, visual_state(state)));
}

Element frame(SurfaceRole role, LengthPair padding, std::vector<Element> children) {
    Element e(std::make_unique<Frame>(role, padding));
    e.children = std::move(children);
    return e;
}

Element color_swatch(Color color) {
    const SurfaceStyle style{.fill = color, .border = color, .corner_radius = 4 * kPixel, .border_width = 2 * kPixel};
    Element e = frame({5, 0, style}, {0, 0}, {});
    e.preferred_size = Size{4 * kPixel, 0};
    e.min_size = Size{4 * kPixel, 0};
    e.expand[1] = true;
    return e;
}

// --- label ---

Label::Label(std::string_view text, std::uint8_t text_role, ContentRole color)
    : text_(std::make_shared<const std::string>(text.substr(0, std::min(text.find_first_of("\r\n"), text.size())))),
      color_(color),
      text_role_(text_role) {}

std::uint8_t Label::style() const { return Theme::step_text_style(text_role_); }

Length Label::min_extent(const LayoutContext& ctx, int axis) const {
    if (!ctx.measurer || !ctx.measurer->has_style(style())) return 0;
    if (axis == 0 && fit_) return 0;
    const Size s = cache_.get(*ctx.measurer, style(), *text_, LayoutMode::Line)->size;
    return axis == 0 ? s.w : s.h;
}

Length Label::full_width(const TextMeasurer& m) const {
    if (!m.has_style(style())) return 0;
    return cache_.get(m, style(), *text_, LayoutMode::Line)->size.w;
}

std::string_view Label::fitting_prefix(const TextMeasurer& m, std::string_view text, std::uint8_t style, Length width) {
    if (m.measure(text, style).width <= width) return text;
    // Widths grow with the prefix: find the last character count that fits.
    std::uint64_t lo = 0, hi = char_count(text);
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo + 1) / 2;
        if (m.measure(first_chars(text, mid), style).width <= width) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return first_chars(text, lo);
}

void Label::draw(Painter& p, DrawState state) {
    const TextMeasurer* t = p.text();
    if (!t || !t->has_style(style())) return;
    const Rect r = p.element_rect();
    SharedTextLayout layout = cache_.get(*t, style(), *text_, LayoutMode::Line);
    if (fit_ && layout->size.w > r.w) layout = cache_.get(*t, style(), *text_, LayoutMode::FitWidth, r.w);
    const Point at{aligned(align_h_, r.w - layout->size.w), aligned(align_v_, r.h - layout->size.h)};
    draw_text(p, at, layout->lines.front(), style(), p.theme().content_color(color_, visual_state(state)));
}

Element label(std::string_view text, std::uint8_t text_role) {
    return Element(std::make_unique<Label>(text, text_role));
}

// --- separator ---

Length SeparatorLine::min_extent(const LayoutContext& ctx, int axis) const {
    if (!ctx.theme) return 0;
    const bool along = (axis == 1) == vertical_;
    return along ? ctx.theme->padding(min_length_) : ctx.theme->padding(thickness_);
}

void SeparatorLine::draw(Painter& p, DrawState state) {
    const Theme& theme = p.theme();
    const Color color = theme.content_color(color_, visual_state(state));
    const Length t = theme.padding(thickness_);
    const Length e = extend_ ? theme.padding() : 0;
    const Rect r = p.element_rect();
    if (vertical_) {
        push_line(p, {halve(r.w), halve(t) - e}, {halve(r.w), r.h - halve(t) + e}, color, t);
    } else {
        push_line(p, {halve(t) - e, halve(r.h)}, {r.w - halve(t) + e, halve(r.h)}, color, t);
    }
}

}  // namespace tv::toolkit::widgets
