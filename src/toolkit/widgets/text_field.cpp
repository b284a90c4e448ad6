#include "toolkit/widgets/text_field.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "toolkit/draw/atlas_text_drawer.h"
#include "toolkit/text/graphemes.h"
#include "toolkit/text/text_measurer.h"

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

// The style table behind a measurer, when it is one of ours.
const text::StyleTable* style_table_of(const TextMeasurer& m) {
    if (const auto* table = dynamic_cast<const text::StyleTable*>(&m)) return table;
    if (const auto* drawer = dynamic_cast<const draw::AtlasTextDrawer*>(&m)) return &drawer->styles();
    return nullptr;
}

// The x of every boundary in `stops`. A style table is asked directly: one
// shaping serves every boundary, where measuring each prefix would shape the
// text once per boundary.
void boundary_positions(const TextMeasurer& m, std::uint8_t style, std::string_view text, const GraphemeStops& stops,
                        std::vector<Length>& out) {
    const text::StyleTable* table = style_table_of(m);
    if (const text::TextStyle* shaped = table ? table->style(style) : nullptr) {
        text::caret_positions(*shaped, text, stops.bytes, out);
    } else {
        m.caret_positions(text, style, stops.bytes, out);
    }
}

}  // namespace

void TextField::refresh_stops(const TextMeasurer& m) const {
    grapheme_stops(state_.text, stops_);
    boundary_positions(m, style, state_.text, stops_, stop_x_);
}

Length TextField::x_of(std::uint64_t index) const { return stop_x_.empty() ? 0 : stop_x_[stops_.at_or_before(index)]; }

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
    s.auto_focus = focus_on_open;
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
    // Text wider than the field scrolls so that the caret stays in view.
    if (scroll_ > 0 && w > width - 2 * p) return p - scroll_;
    switch (align) {
        case Align::Start: return p;
        case Align::Centre: return std::max(p, (width - w) / 2);
        case Align::End: return std::max(p, width - w - p);
    }
    return p;
}

void TextField::scroll_to_caret(Length inner_width) {
    const Length text_width = stop_x_.empty() ? 0 : stop_x_.back();
    if (text_width <= inner_width) {
        scroll_ = 0;
        return;
    }
    const Length caret = x_of(std::min(state_.caret, state_.size()));
    if (caret - scroll_ > inner_width) scroll_ = caret - inner_width;
    if (caret < scroll_) scroll_ = caret;
    scroll_ = std::clamp<Length>(scroll_, 0, text_width - inner_width);
}

std::uint64_t TextField::index_at_point(const TextMeasurer& m, const Theme& theme, float x, Length width) const {
    refresh_stops(m);
    const Length start = text_x(m, theme, width, state_.text);
    const Length at = to_length(x) - start;
    // The grapheme boundary nearest to the point: past the middle of a
    // cluster counts as after it.
    std::uint64_t best = 0;
    Length best_distance = std::numeric_limits<Length>::max();
    for (std::size_t k = 0; k < stop_x_.size(); ++k) {
        const Length d = std::abs(at - stop_x_[k]);
        if (d < best_distance) {
            best = stops_.chars[k];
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
    // While the field has the focus the keyboard is the field's: the raw
    // press of a key it takes must not also fire a key binding (typing an
    // "s" into a name would choose a tool).
    if (k.delivery == KeyEvent::Delivery::KeyDown) return true;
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
    ContentRole role{2, static_cast<std::uint8_t>(empty ? 1 : 0), 0};
    const Color color = theme.content_color(role, disabled ? VisualState::Disabled : VisualState::Normal);
    const Length lh = line_height(m, style);
    const Length y = pad + (r.h - 2 * pad - lh) / 2;
    if (empty) {
        scroll_ = 0;
        const Length x = text_x(*m, theme, r.w, state_.placeholder);
        draw_text(p, {x, y}, state_.placeholder, style, color);
        const Color mark = accent ? accent->border : color;
        if (focused) p.push_rect({std::max(pad, x - kPixel), y, 2 * kPixel, lh}, SurfaceStyle{.fill = mark});
        return;
    }
    const Length inner = std::max<Length>(r.w - 2 * pad, 0);
    refresh_stops(*m);
    if (focused) scroll_to_caret(inner);
    else scroll_ = 0;
    const Length x = text_x(*m, theme, r.w, state_.text);
    const Color mark = accent ? accent->border : color;
    const std::uint64_t n = state_.size();
    // Marks are cut to the box inside the padding.
    const auto push_mark = [&](Length from, Length to, Length top, Length height) {
        const Length a = std::max(x + from, pad), b = std::min(x + to, pad + inner);
        if (b > a) p.push_rect({a, top, b - a, height}, SurfaceStyle{.fill = mark});
    };

    if (focused && state_.selection) {
        const std::uint64_t a = std::min(state_.selection->start, n);
        const std::uint64_t b = std::min(state_.selection->start + state_.selection->length, n);
        push_mark(x_of(a), x_of(b), y, lh);
    }
    draw_visible_text(p, x, y, inner, color);
    if (!focused) return;
    if (state_.composition && !state_.composition->marked.empty()) {
        const std::uint64_t a = std::min(state_.composition->start, n);
        const std::uint64_t b = std::min(a + char_count(state_.composition->marked), n);
        push_mark(x_of(a), x_of(b), y + lh - 2 * kPixel, 2 * kPixel);
    }
    const Length caret_x = x + x_of(std::min(state_.caret, n));
    p.push_rect({std::clamp<Length>(caret_x - kPixel, pad - kPixel, pad + inner - kPixel), y, 2 * kPixel, lh},
                SurfaceStyle{.fill = mark});
}

void TextField::draw_visible_text(Painter& p, Length x, Length y, Length inner, Color color) const {
    // Only whole clusters that lie inside the padding are drawn: the field
    // never paints text over its neighbours.
    const Length left = p.theme().inset(padding);
    std::size_t first = 0;
    while (first + 1 < stop_x_.size() && x + stop_x_[first] < left) ++first;
    std::size_t last = first;
    while (last + 1 < stop_x_.size() && x + stop_x_[last + 1] <= left + inner) ++last;
    if (last <= first) return;
    const std::string_view text = state_.text;
    const std::string_view shown = text.substr(stops_.bytes[first], stops_.bytes[last] - stops_.bytes[first]);
    draw_text(p, {x + stop_x_[first], y}, shown, style, color);
}

}  // namespace tv::toolkit::widgets
