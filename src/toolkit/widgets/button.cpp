/*
 * Turns pointer, tap and key events into effects for buttons, and sizes and draws the small value
 * widgets. Effects stored in a button are cloned each time they are handed out, so the same button
 * can fire again. A pointer release and a matching shortcut both lead to the click effects, while
 * taps have their own. The switch keeps its value itself and reports a change through its value
 * settings; the toggle inherits that handling and brings its own size and look. The builders wrap
 * a child element in a button, and the icon button is made through them.
 */
#include "toolkit/widgets/button.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>

#include "base/saturate.h"
#include "toolkit/app.h"
#include "toolkit/draw/icon_table.h"
#include "toolkit/widgets/choice_group.h"

namespace tv::toolkit::widgets {

namespace {

std::optional<Effects> copy(const std::optional<Effects>& e) {
    if (!e) return std::nullopt;
    return e->clone();
}

void hand_out(EventContext& ctx, const std::optional<Effects>& e) {
    if (e) ctx.apply_effects(e->clone());
}

// `c` must be a valid code point, since the macro does not check it. `n` ends as the byte count,
// which the string needs because no terminator is written: U+00E9 gives two bytes.
std::string utf8_of(char32_t c) {
    char bytes[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, static_cast<UChar32>(c));
    return std::string(bytes, static_cast<std::size_t>(n));
}

}  // namespace

void set_change_flags(EventContext& ctx) {
    if (LayerFlags* f = ctx.layer_flags()) f->paint = f->redraw = true;
}

// Written out because the stored effects are duplicated through clone(). A field added to the
// class must be added here too, or clone_box() would hand back a button with that field at its
// default.
ButtonBehavior::ButtonBehavior(const ButtonBehavior& o)
    : Widget(),
      on_press(copy(o.on_press)),
      on_release(copy(o.on_release)),
      timed_press(o.timed_press),
      timed_release(o.timed_release),
      on_click(copy(o.on_click)),
      shortcut(o.shortcut),
      on_tap(copy(o.on_tap)),
      on_double_tap(copy(o.on_double_tap)),
      padding(o.padding),
      surface(o.surface),
      highlight(o.highlight) {}

void ButtonBehavior::layout_children(const LayoutContext& ctx, Element& self, int axis, bool distribute) {
    // The padding here must match the one in place_children, or children would be placed for a
    // different box than they were sized for. Without a theme both use 0.
    padded_layout(ctx, self, axis, distribute, ctx.theme ? ctx.theme->padding(padding) : 0);
}

void ButtonBehavior::place_children(const LayoutContext& ctx, Element& self) {
    padded_place(self, ctx.theme ? ctx.theme->padding(padding) : 0);
}

PointerResponse ButtonBehavior::pointer(EventContext& ctx, const PointerEvent& e) {
    // Tested before the phase, so a cancelled release fires neither the release effects nor the
    // click.
    if (e.cancel) return PointerResponse::HandledContinue;
    if (e.phase == PointerPhase::Down) {
        if (timed_press) {
            ctx.apply_effects(timed_press(e.time));
        } else {
            hand_out(ctx, on_press);
        }
    }
    if (e.phase == PointerPhase::Up) {
        if (timed_release) {
            ctx.apply_effects(timed_release(e.time));
        } else {
            hand_out(ctx, on_release);
        }
        // Follows the release effects, whether those were timed or stored, so a plain click
        // applies press, release and click in that order.
        hand_out(ctx, on_click);
        // The innermost button under the pointer takes the click alone: a
        // button around this one (a card with action buttons) must not
        // click too.
        return PointerResponse::HandledStop;
    }
    return PointerResponse::HandledContinue;
}

bool ButtonBehavior::tap(EventContext& ctx, const GestureEvent& g) {
    const std::optional<Effects>* which = g.kind == GestureKind::TapClick         ? &on_tap
                                          : g.kind == GestureKind::DoubleTapClick ? &on_double_tap
                                                                                  : nullptr;
    // The first test rejects other gestures, the second a gesture this button has no effects for;
    // both report the tap as not taken.
    if (!which || !*which) return false;
    hand_out(ctx, *which);
    return true;
}

bool ButtonBehavior::key(EventContext& ctx, const KeyEvent& k) {
    // Shortcuts answer the walk over every element, once per press.
    if (!shortcut || k.released || k.delivery != KeyEvent::Delivery::Walk) return false;
    // Modifiers must match exactly: a shortcut without shift does not fire while shift is held.
    if (Shortcut{k.code, k.shift, k.command, k.alt} != *shortcut) return false;
    hand_out(ctx, on_click);
    return true;
}

void ButtonBehavior::draw(Painter& p, DrawState state) {
    const Theme& theme = p.theme();
    const Rect r = p.element_rect();
    const bool feedback = state == DrawState::Hover || state == DrawState::Pressed;
    if (feedback && highlight.kind == kHighlightNone) return;
    // Kinds below 6 answer hover and press with an outline instead of the surface. The default
    // highlight has kind 1, so it gets a 1 px border on hover and 2 px when pressed.
    if (feedback && highlight.kind < kHighlightSurface) {
        SurfaceStyle outline;
        outline.border = theme.content_color(highlight, visual_state(state));
        // Taken from the normal surface so that the outline follows the button's own corners.
        outline.corner_radius = theme.color(surface, VisualState::Normal).corner_radius;
        outline.border_width = state == DrawState::Hover ? kPixel : 2 * kPixel;
        p.push_rect({0, 0, r.w, r.h}, outline);
        return;
    }
    p.push_rect({0, 0, r.w, r.h}, theme.color(surface, visual_state(state)));
}

Element button(Element child, Effects click) {
    auto b = std::make_unique<ButtonBehavior>();
    b->on_click = std::move(click);
    Element e(std::move(b));
    e.children.push_back(std::move(child));
    return e;
}

Element text_button(std::string_view text, Effects click) {
    Element l = label(text);
    l.align[0] = l.align[1] = 1;
    return button(std::move(l), std::move(click));
}

std::string Button::icon_text(std::size_t icon) {
    const auto table = draw::icon_table();
    return icon < table.size() ? utf8_of(table[icon].code_point) : std::string();
}

Element Button::icon_only(std::size_t icon, bool toggled, Color color, Effects click) {
    Element glyph = label(icon_text(icon));
    glyph.align[0] = glyph.align[1] = 1;
    Element e = button(std::move(glyph), std::move(click));
    // The reference cast relies on button() having put a ButtonBehavior in the element; another
    // widget type would make it throw. This kind makes draw() answer hover and press with the
    // surface rather than an outline.
    dynamic_cast<ButtonBehavior&>(*e.widget).highlight.kind = kHighlightSurface;
    if (toggled) {
        // Half intensity on each colour channel, alpha 0x7F.
        const Color half = 0x7F000000u | ((color >> 1) & 0x007F7F7Fu);
        // The mask behind `half` removes the bit that each channel shifts into the one below:
        // 0xFF4080C0 becomes 0x7F204060.
        const SurfaceStyle mark{.fill = half, .border = color, .border_width = 2 * kPixel};
        e.hooks[0].push_back(std::make_shared<StyleDecoration>(mark, true));
    }
    return e;
}

// --- switch and toggle ---

Length Switch::min_extent(const LayoutContext& ctx, int axis) const {
    if (!ctx.theme) return 0;
    // Twice as wide as high, which leaves the knob room to travel.
    return (axis == 0 ? 2 : 1) * ctx.theme->spacing(3);
}

PointerResponse Switch::pointer(EventContext& ctx, const PointerEvent& e) {
    if (e.phase == PointerPhase::Up && !e.cancel) {
        // Flipped before the record is filled, so the message carries the new value, 1.0 or 0.0.
        // The record is a copy, leaving the one in the settings unchanged.
        on_ = !on_;
        ValueRecord record = settings_.record;
        record.value = on_ ? 1.0 : 0.0;
        ctx.apply_effects(emit(settings_.target, settings_.callbacks[2], record));
        set_change_flags(ctx);
    }
    return PointerResponse::HandledContinue;
}

void Switch::draw(Painter& p, DrawState state) {
    const Theme& theme = p.theme();
    const Rect r = p.element_rect();
    const bool disabled = state == DrawState::Disabled;
    const Length radius = r.h / 2;
    SurfaceStyle track{.corner_radius = radius};
    if (on_ && !disabled) {
        track.fill = theme.content_color({1, 0, 0}, visual_state(state));
    } else {
        track.fill = theme.color({3, 2, {}}, visual_state(state)).fill;
    }
    p.push_rect({0, 0, r.w, r.h}, track);
    // The knob's centre stays one radius from either end. In a 40 by 20 px box it sits at x = 10
    // when off and 30 when on, with a radius of 8 px after the 2 px rim.
    const Point centre{on_ ? r.w - radius : radius, radius};
    push_circle(p, centre, std::max(0, radius - 2 * kPixel), theme.content_color({2, 1, 0}, visual_state(state)));
}

Length Toggle::min_extent(const LayoutContext& ctx, int axis) const {
    // Width is left at 0, and so is the height when the theme, the measurer or text style 0 is
    // missing.
    if (axis == 0 || !ctx.theme || !ctx.measurer || !ctx.measurer->has_style(0)) return 0;
    return line_height(ctx.measurer, 0) + 2 * ctx.theme->inset(padding_);
}

void Toggle::draw(Painter& p, DrawState state) {
    const Theme& theme = p.theme();
    const Rect r = p.element_rect();
    p.push_rect({0, 0, r.w, r.h}, theme.color(surface_, visual_state(state)));
    // Painted over the base surface, so a translucent on-surface lets the base show through.
    if (on_) p.push_rect({0, 0, r.w, r.h}, theme.color(on_surface_, visual_state(state)));
    draw_centred_text(p, on_ ? "ON" : "OFF", 0, theme.content_color({2, 0, 0}, visual_state(state)));
}

// --- progress bar ---

ProgressBar::ProgressBar(SurfaceRole track, SurfaceRole fill, float fraction)
    : track_(track), fill_(fill), fraction_(std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f)) {}

Length ProgressBar::min_extent(const LayoutContext& ctx, int axis) const {
    // Asks only for a height; the bar's width comes from its container.
    return axis == 1 && ctx.theme ? 2 * ctx.theme->inset() : 0;
}

void ProgressBar::draw(Painter& p, DrawState state) {
    const Theme& theme = p.theme();
    const Rect r = p.element_rect();
    p.push_rect({0, 0, r.w, r.h}, theme.color(track_, visual_state(state)));
    // The fraction is rounded to 256ths and multiplied in 64 bits before dividing, so wide bars do
    // not overflow. With a width of 1000, a fraction of 0.3 rounds to 77 and fills 1000 * 77 / 256
    // = 300.
    const auto filled = static_cast<Length>(static_cast<std::int64_t>(r.w) *
                                            base::saturating_round<std::int64_t>(fraction_ * 256.0f) / 256);
    p.push_rect({0, 0, filled, r.h}, theme.color(fill_, visual_state(state)));
}

}  // namespace tv::toolkit::widgets
