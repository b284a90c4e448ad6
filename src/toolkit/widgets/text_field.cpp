#include "toolkit/widgets/text_field.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "toolkit/app.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/value.h"

namespace tv::toolkit::widgets {

namespace {

enum Key : std::uint32_t {
    kA = 4,
    kC = 6,
    kV = 25,
    kX = 27,
    kReturn = 40,
    kEscape = 41,
    kBackspace = 42,
    kHome = 74,
    kDelete = 76,
    kEnd = 77,
    kRight = 79,
    kLeft = 80,
};

constexpr float kDragThreshold = 5.0f;

Length prefix_width(const TextMeasurer& m, std::string_view text, std::uint64_t chars, std::uint8_t style) {
    return chars == 0 ? 0 : m.measure(first_chars(text, chars), style).width;
}

}  // namespace

TextField::TextField(std::string text, std::string placeholder, std::uint64_t max_length) {
    state_.text = std::move(text);
    state_.placeholder = std::move(placeholder);
    state_.limit = max_length;
    state_.caret = state_.size();
    last_reported_ = state_.text;
}

std::optional<ElementSettings> TextField::element_settings(const UpdateContext&) const {
    ElementSettings s = interactive_settings();
    s.focusable = true;
    return s;
}

void TextField::restore_state(std::any state) {
    // Typing must survive a rebuild of the tree: the previous instance's
    // edit state wins over the text the panel rebuilt it with.
    if (auto* s = std::any_cast<TextEditState>(&state)) state_ = std::move(*s);
}

Length TextField::min_extent(const LayoutContext& ctx, int axis) const {
    if (axis == 0 || !ctx.theme || !ctx.measurer || !ctx.measurer->has_style(style)) return 0;
    return line_height(ctx.measurer, style) + 2 * ctx.theme->inset(padding);
}

void TextField::place_children(const LayoutContext& ctx, Element& self) {
    size_ = self.size;
    Widget::place_children(ctx, self);
}

Length TextField::text_x(const TextMeasurer& m, const Theme& theme, Length width, std::string_view shown) const {
    const Length p = theme.inset(padding);
    const Length w = m.measure(shown, style).width;
    switch (align) {
        case Align::Start: return p;
        case Align::Centre: return std::max(p, (width - w) / 2);
        case Align::End: return std::max(p, width - w - p);
    }
    return p;
}

std::uint64_t TextField::index_at_point(const TextMeasurer& m, const Theme& theme, float x, Length width) const {
    const std::string& text = state_.text;
    const Length start = text_x(m, theme, width, text);
    const Length at = to_length(x) - start;
    const std::uint64_t n = state_.size();
    // The boundary nearest to the point: past the middle of a character
    // counts as after it.
    std::uint64_t best = 0;
    Length best_distance = std::abs(at);
    for (std::uint64_t i = 1; i <= n; ++i) {
        const Length d = std::abs(at - prefix_width(m, text, i, style));
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

PointerResponse TextField::pointer(EventContext& ctx, const PointerEvent& e) {
    const PointerTrack* track = ctx.track();
    const TextMeasurer* m = ctx.text_measurer();
    const Theme* theme = ctx.theme();
    if (e.cancel || e.phase != PointerPhase::MovePressed || !track || !m || !theme) return PointerResponse::Ignored;
    // The event is relative to the element; the track is not.
    const float press_x = track->press_position.x - (track->current.x - e.x);
    if (std::fabs(e.x - press_x) < kDragThreshold) return PointerResponse::HandledStop;
    const std::uint64_t n = state_.size();
    const std::uint64_t press = std::min(index_at_point(*m, *theme, press_x, size_.w), n);
    const std::uint64_t now = std::min(index_at_point(*m, *theme, e.x, size_.w), n);
    state_.selection = Selection{std::min(press, now), press > now ? press - now : now - press};
    state_.caret = now;
    set_change_flags(ctx);
    return PointerResponse::HandledStop;
}

bool TextField::tap(EventContext& ctx, const GestureEvent& g) {
    if (g.kind == GestureKind::TapClick) {
        std::printf("TapClick at position: Vec2(%s, %s)\n", fmt::format("{}", g.x).c_str(),
                    fmt::format("{}", g.y).c_str());
        const TextMeasurer* m = ctx.text_measurer();
        const Theme* theme = ctx.theme();
        state_.caret = m && theme ? std::min(index_at_point(*m, *theme, g.x, size_.w), state_.size()) : state_.size();
        state_.selection.reset();
    } else if (g.kind == GestureKind::DoubleTapClick) {
        std::printf("DoubleTapClick at position: Vec2(%s, %s)\n", fmt::format("{}", g.x).c_str(),
                    fmt::format("{}", g.y).c_str());
        state_.select_all();
    } else {
        return false;
    }
    std::fflush(stdout);
    set_change_flags(ctx);
    return true;
}

bool TextField::edit_key(EventContext& ctx, const KeyEvent& k) {
    TextEditState& s = state_;
    if (s.composition) {
        if (k.code != kEscape) return false;
        s.clear_composition();
        return true;
    }
    TextServices* services = ctx.text_services();
    switch (k.code) {
        case kA:
            if (!k.command) return false;
            s.select_all();
            return true;
        case kC:
            if (!k.command) return false;
            if (auto t = s.selected_text(); t && services) services->set_clipboard_text(*t);
            return true;
        case kV:
            if (!k.command) return false;
            if (auto t = services ? services->clipboard_text() : std::nullopt) {
                s.delete_selection();
                s.insert_str(*t);
            }
            return true;
        case kX:
            if (!k.command) return false;
            if (auto t = s.selected_text()) {
                if (services) services->set_clipboard_text(*t);
                s.delete_selection();
            }
            return true;
        case kReturn: return true;
        case kEscape: s.selection.reset(); return true;
        case kBackspace:
            if (!s.delete_selection()) s.delete_backward();
            return true;
        case kDelete:
            if (!s.delete_selection()) s.delete_forward();
            return true;
        case kHome: s.move_home(k.shift); return true;
        case kEnd: s.move_to_end(k.shift); return true;
        case kRight: s.move_right(k.shift); return true;
        case kLeft: s.move_left(k.shift); return true;
        default: return false;
    }
}

bool TextField::key(EventContext& ctx, const KeyEvent& k) {
    // Only the focused element's copy of a key press edits; the walk over
    // every element is for shortcuts.
    if (k.delivery != KeyEvent::Delivery::Focus) return false;
    if (!k.released && edit_key(ctx, k)) report(ctx);
    return true;
}

bool TextField::text_input(EventContext& ctx, TextEvent& e) {
    TextEditState& s = state_;
    if (!e.composition) {
        if (s.composition) {
            s.clear_composition();
        } else {
            s.delete_selection();
        }
        s.insert_str(e.text);
    } else if (e.text.empty()) {
        s.clear_composition();
    } else {
        if (s.composition) {
            const std::uint64_t start = s.composition->start;
            s.erase_chars(start, start + char_count(s.composition->marked));
            s.caret = start;
        } else {
            s.delete_selection();
        }
        const std::uint64_t n = s.size();
        const std::uint64_t room = s.limit > n ? s.limit - n : 0;
        const std::string marked(first_chars(e.text, room));
        const std::uint64_t start = std::min(s.caret, n);
        s.caret = start;
        s.insert_str(marked);
        s.composition = Composition{start, marked};
    }
    e.text.clear();
    report(ctx);
    set_change_flags(ctx);
    return true;
}

void TextField::report(EventContext& ctx) {
    last_reported_ = state_.text;
    const TextCallback& change = callbacks[2];
    if (change && *change) ctx.apply_effects(emit_message(change_target, (*change)(last_reported_)));
    set_change_flags(ctx);
}

void TextField::focus_gained(EventContext& ctx) {
    if (TextServices* services = ctx.text_services())
        services->start_text_input({origin_.x, origin_.y, size_.w, size_.h});
    state_.select_all();
}

void TextField::focus_lost(EventContext& ctx) {
    // The marked text stays in the string as typed; only the composition
    // ends, as the input method ends it when text input stops.
    state_.composition.reset();
    if (TextServices* services = ctx.text_services()) services->stop_text_input();
}

void TextField::draw(Painter& p, DrawState state) {
    const Theme& theme = p.theme();
    const Rect r = p.element_rect();
    origin_ = {r.x + p.translation().x, r.y + p.translation().y};
    size_ = {r.w, r.h};
    const bool disabled = state == DrawState::Disabled;
    const VisualState vs = visual_state(state);
    p.push_rect({0, 0, r.w, r.h}, theme.color(background, vs));
    const bool focused = p.focused() && !disabled;
    const std::optional<SurfaceStyle> accent = theme.outline_style(OutlineKind::AccentOutline);
    if (focused && accent) p.push_rect({0, 0, r.w, r.h}, *accent);

    const TextMeasurer* m = p.text();
    if (!m || !m->has_style(style)) return;
    const Length pad = theme.inset(padding);
    const bool empty = state_.text.empty();
    const std::string& shown = empty ? state_.placeholder : state_.text;
    ContentRole role{2, static_cast<std::uint8_t>(empty ? 1 : 0), 0};
    const Color color = theme.content_color(role, disabled ? VisualState::Disabled : VisualState::Normal);
    const Length lh = line_height(m, style);
    const Length x = text_x(*m, theme, r.w, shown);
    const Length y = pad + (r.h - 2 * pad - lh) / 2;
    const Color mark = accent ? accent->border : color;
    const std::uint64_t n = state_.size();

    if (focused && state_.selection && !empty) {
        const std::uint64_t a = std::min(state_.selection->start, n);
        const std::uint64_t b = std::min(state_.selection->start + state_.selection->length, n);
        const Length xa = prefix_width(*m, state_.text, a, style), xb = prefix_width(*m, state_.text, b, style);
        if (xb > xa) p.push_rect({x + xa, y, xb - xa, lh}, SurfaceStyle{.fill = mark});
    }
    draw_text(p, {x, y}, shown, style, color);
    if (!focused) return;
    if (state_.composition && !state_.composition->marked.empty()) {
        const std::uint64_t a = std::min(state_.composition->start, n);
        const std::uint64_t b = std::min(a + char_count(state_.composition->marked), n);
        const Length xa = prefix_width(*m, state_.text, a, style), xb = prefix_width(*m, state_.text, b, style);
        p.push_rect({x + xa, y + lh - 2 * kPixel, xb - xa, 2 * kPixel}, SurfaceStyle{.fill = mark});
    }
    const Length caret_x = empty ? 0 : prefix_width(*m, state_.text, std::min(state_.caret, n), style);
    p.push_rect({std::max(pad, x + caret_x - kPixel), y, 2 * kPixel, lh}, SurfaceStyle{.fill = mark});
}

}  // namespace tv::toolkit::widgets
