#include "toolkit/widgets/value_field.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/saturate.h"
#include "toolkit/app.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/keypad.h"

namespace tv::toolkit::widgets {

namespace {

constexpr double kExponentialLimit = 2147483648.0;  // 2^31
constexpr double kSliderRate = 0.01;                // value per pixel

void emit_now(EventContext& ctx, const ValueSettings& s, int which, double value) {
    ValueRecord record = s.record;
    record.value = value;
    ctx.apply_effects(emit(s.target, s.callbacks[which], record));
}

void request_layout(EventContext& ctx) {
    if (LayerFlags* f = ctx.layer_flags()) f->layout = f->paint = f->redraw = true;
}

}  // namespace

float drag_slop(PointerDevice device) {
    switch (device) {
        case PointerDevice::Mouse: return 3.0f;
        case PointerDevice::Touch: return 6.0f;
        case PointerDevice::Pen: return 10.0f;
    }
    return 10.0f;
}

bool holds_capture(EventContext& ctx, const PointerEvent& e) {
    const std::size_t slot = pointer_slot(e.device, e.id);
    const auto& captures = ctx.input().captures;
    return slot < captures.size() && captures[slot].state == PointerCapture::State::Captured &&
           captures[slot].address == ctx.address();
}

// --- number field ---

NumberField::NumberField(ValueSettings settings) : settings_(std::move(settings)) {
    settings_.record.value = base::saturating_cast<std::int32_t>(std::trunc(settings_.record.value));
}

void NumberField::restore_state(std::any state) {
    if (auto* s = std::any_cast<DragState>(&state)) drag_ = *s;
}

Length NumberField::min_extent(const LayoutContext& ctx, int a) const {
    if (a == 0 || !ctx.theme) return 0;
    return line_height(ctx.measurer, style) + 2 * ctx.theme->inset(padding);
}

void NumberField::place_children(const LayoutContext& ctx, Element& self) {
    size_ = self.size;
    Widget::place_children(ctx, self);
}

PointerResponse NumberField::pointer(EventContext& ctx, const PointerEvent& e) {
    const PointerTrack* track = ctx.track();
    if (!track || e.cancel) return PointerResponse::Ignored;
    const float dx = track->current.x - track->press_position.x;
    if (!holds_capture(ctx, e)) {
        const Length extent = axis == 0 ? size_.w : size_.h;
        if (!(std::fabs(dx) > drag_slop(e.device)) || extent == 0 || e.phase != PointerPhase::MovePressed) {
            return PointerResponse::HandledContinue;
        }
        drag_.blocked = false;
        emit_now(ctx, settings_, 0, settings_.record.value);
        drag_.start = settings_.record.value;
        return PointerResponse::Capture;
    }
    if (e.phase == PointerPhase::MovePressed) {
        double v;
        if (exponential) {
            const double grown = std::exp2(static_cast<double>(dx) / 100.0) * std::max(drag_.start, 1.0);
            v = std::clamp(static_cast<double>(base::saturating_round<std::int64_t>(grown)), 0.0, kExponentialLimit);
        } else {
            v = std::clamp(drag_.start + std::trunc(static_cast<double>(dx) / 10.0), 0.0,
                           static_cast<double>(INT32_MAX));
        }
        v = clamp_to_bounds(v, settings_.record.minimum, settings_.record.maximum, 0);
        if (!drag_.blocked) settings_.record.value = base::saturating_cast<std::int32_t>(v);
        emit_now(ctx, settings_, 1, settings_.record.value);
        request_layout(ctx);
    } else if (e.phase == PointerPhase::Up) {
        emit_now(ctx, settings_, 2, settings_.record.value);
        set_change_flags(ctx);
    }
    return PointerResponse::HandledContinue;
}

bool NumberField::tap(EventContext& ctx, const GestureEvent& g) {
    if (g.kind != GestureKind::DoubleTapClick || size_.w == 0 || size_.h == 0) return false;
    NumericKeypad keypad(settings_, KeypadMode::Integer, 1.0);
    ctx.apply_effects(Effects::push_layer(keypad_layer(keypad)));
    return true;
}

void NumberField::draw(Painter& p, DrawState state) {
    const Theme& theme = p.theme();
    const Rect r = p.element_rect();
    p.push_rect({0, 0, r.w, r.h}, theme.color(surface, visual_state(state)));
    draw_centred_text(p, fmt::format("{}", value()), style, theme.content_color(text, visual_state(state)));
}

// --- numeric slider ---

NumericSlider::NumericSlider(ValueSettings settings) : settings_(std::move(settings)) {}

void NumericSlider::restore_state(std::any state) {
    if (auto* s = std::any_cast<DragState>(&state)) drag_ = *s;
}

Length NumericSlider::min_extent(const LayoutContext& ctx, int a) const {
    // A text style the measurer lacks measures nothing, padding included.
    if (a == 0 || !ctx.theme || !ctx.measurer || !ctx.measurer->has_style(style)) return 0;
    return line_height(ctx.measurer, style) + 2 * ctx.theme->padding(inset);
}

PointerResponse NumericSlider::pointer(EventContext& ctx, const PointerEvent& e) {
    const PointerTrack* track = ctx.track();
    if (!track || e.cancel) return PointerResponse::HandledContinue;
    if (e.phase == PointerPhase::Down) drag_.dragged = false;
    const float along =
        vertical ? track->current.y - track->press_position.y : track->current.x - track->press_position.x;
    if (!holds_capture(ctx, e)) {
        if (e.phase != PointerPhase::MovePressed || !(std::fabs(along) > drag_slop(e.device))) {
            return PointerResponse::HandledContinue;
        }
        drag_.blocked = false;
        drag_.dragged = true;
        emit_now(ctx, settings_, 0, settings_.record.value);
        drag_.start = settings_.record.value;
        return PointerResponse::Capture;
    }
    if (e.phase == PointerPhase::MovePressed) {
        // Moving up raises a vertical slider's value.
        const double offset = vertical ? -static_cast<double>(along) : along;
        if (!drag_.blocked) {
            const double v = clamp_to_bounds(static_cast<float>(drag_.start + offset * kSliderRate),
                                             settings_.record.minimum, settings_.record.maximum, 0);
            settings_.record.value = static_cast<float>(v);
        }
        emit_now(ctx, settings_, 1, settings_.record.value);
        request_layout(ctx);
    } else if (e.phase == PointerPhase::Up) {
        emit_now(ctx, settings_, 2, settings_.record.value);
        request_layout(ctx);
    }
    return PointerResponse::HandledContinue;
}

bool NumericSlider::tap(EventContext& ctx, const GestureEvent& g) {
    if (!opens_keypad || g.kind != GestureKind::TapClick) return false;
    if (drag_.dragged) return true;  // the end of a short drag, not a tap
    NumericKeypad keypad(settings_, KeypadMode::Decimal, 1.0);
    ctx.apply_effects(Effects::push_layer(keypad_layer(keypad)));
    return true;
}

void NumericSlider::draw(Painter& p, DrawState state) {
    const Theme& theme = p.theme();
    const Rect r = p.element_rect();
    const VisualState vs = visual_state(state);
    p.push_rect({0, 0, r.w, r.h}, theme.color(background, vs));

    const Color base_tick = theme.content_color(ticks, vs);
    auto lift = [](std::uint8_t c) { return static_cast<Color>(std::min(255, c + 15)); };
    const Color tick = (base_tick & 0xFF000000u) | (lift(red(base_tick)) << 16) | (lift(green(base_tick)) << 8) |
                       lift(blue(base_tick));
    const double w = static_cast<double>(r.w) / kPixel, h = static_cast<double>(r.h) / kPixel;
    const double v = value();
    // The ruler moves 10 px per unit and repeats every unit.
    double phase = std::fmod(std::fmod(-10.0 * v, 10.0), 10.0);
    if (phase < 0) phase += 10.0;
    if (!std::isfinite(phase)) phase = 0;
    const double s = 4.0, e = (vertical ? h : w) - 4.0;
    const double c = (s + e) / 2, a = (e - s) / 2;
    for (double t = s + phase; t < e; t += 10.0) {
        const double f = a <= 0 ? 1.0 : std::min(std::fabs(t - c) / a, 1.0);
        const Color faded = scale_color(tick, static_cast<float>(f));
        const Length tl = to_length(static_cast<float>(t));
        if (vertical) {
            push_line(p, {4 * kPixel, tl}, {r.w - 4 * kPixel, tl}, faded, 2 * kPixel);
        } else {
            push_line(p, {tl, 4 * kPixel}, {tl, r.h - 4 * kPixel}, faded, 2 * kPixel);
        }
    }

    const TextMeasurer* m = p.text();
    if (!m || !m->has_style(style)) return;
    const std::string shown = fmt::format("{:.3f}", value());
    const TextMetrics size = m->measure(shown, style);
    draw_text(p, {(r.w - size.width) / 2, (r.h - line_height(m, style)) / 2}, shown, style,
              theme.content_color(text, vs));
}

}  // namespace tv::toolkit::widgets
