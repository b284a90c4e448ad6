/*
 * Maps pointer positions on a bar to a float property and draws the bar with its value. pointer()
 * and tap() call follow(), which turns a position into value_ using the size stored by
 * place_children() and the binding's limits; report() then sends value_ through the binding with a
 * change phase. A drag reports Begin, Updates and End, and a tap reports Begin and End at once.
 * The drag_ flag links the two handlers, so that the tap that ends a short drag is not counted
 * again.
 */
#include "panels/editors/internal/value_slider.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "toolkit/app.h"
#include "toolkit/painter.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/value.h"
#include "toolkit/widgets/value_field.h"

namespace tv::panels {

namespace {

// Below this span the bar shows no fill: the fraction would be noise.
constexpr float kSmallestSpan = 0.000001f;

template <class T>
const PropertyDescriptor<float>* descriptor_of(const PropertyBinding<float>& binding) {
    // The result points into the binding and is valid only as long as the binding lives and keeps
    // the same alternative.
    if (const auto* b = std::get_if<T>(&binding)) return &b->descriptor;
    return nullptr;
}

// Returns null for a binding that is neither of these two kinds; the slider then has no limits.
const PropertyDescriptor<float>* descriptor_of(const PropertyBinding<float>& binding) {
    if (const auto* d = descriptor_of<AppBinding<float>>(binding)) return d;
    return descriptor_of<LayerBinding<float>>(binding);
}

}  // namespace

float slider_value_at(float x, float y, float width, float height, bool vertical, float current,
                      std::optional<float> minimum, std::optional<float> maximum) {
    float fraction = 0;
    if (vertical) {
        // y grows downwards, so the bottom edge is the minimum: at y 25 of 100 with limits 0 and
        // 10, the fraction is 0.75 and the value 7.5.
        fraction = height > 0 ? 1.0f - y / height : 0.0f;
    } else {
        fraction = width > 0 ? x / width : 0.0f;
    }
    // clamp would let a NaN through, so a fraction that is not finite becomes 0 first.
    if (!std::isfinite(fraction)) fraction = 0;
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    // A position has no meaning without both limits, so the value stays as it is.
    if (!minimum || !maximum) return current;
    const float v = *minimum + fraction * (*maximum - *minimum);
    // Rounding in the line above can overshoot a limit slightly. Unlike std::clamp, this form is
    // also defined when the minimum is above the maximum, and then gives the maximum.
    return std::min(std::max(v, *minimum), *maximum);
}

toolkit::Length slider_fill_length(toolkit::Length extent, float value, std::optional<float> minimum,
                                   std::optional<float> maximum) {
    // The negated comparison also rejects a NaN span, which a plain "less than" would let pass.
    if (!minimum || !maximum || !(std::fabs(*maximum - *minimum) >= kSmallestSpan)) return 0;
    float fraction = (value - *minimum) / (*maximum - *minimum);
    if (std::isnan(fraction)) fraction = 0;
    // The fill moves in 256 steps: a value of 0.3 between 0 and 1 gives step 77, and an extent of
    // 1000 is filled to 300.
    const auto steps = static_cast<toolkit::Length>(std::lround(std::clamp(fraction, 0.0f, 1.0f) * 256.0f));
    return extent * steps / 256;
}

std::string slider_value_text(float value) { return fmt::format("{:.2f}", value); }

// value_ is read from binding_, so binding_ has to be declared before it in the class.
ValueSlider::ValueSlider(PropertyBinding<float> binding)
    : binding_(std::move(binding)), value_(current_value(binding_)) {}

std::optional<toolkit::ElementSettings> ValueSlider::element_settings(const toolkit::UpdateContext&) const {
    return toolkit::widgets::interactive_settings();
}

toolkit::Length ValueSlider::min_extent(const toolkit::LayoutContext& ctx, int axis) const {
    // A text style the measurer lacks measures nothing, padding included.
    if (axis == 0 || !ctx.theme || !ctx.measurer || !ctx.measurer->has_style(text_style)) return 0;
    return toolkit::widgets::line_height(ctx.measurer, text_style) + 2 * ctx.theme->padding(padding);
}

void ValueSlider::restore_state(std::any state) {
    // State of another type is ignored and drag_ keeps its value.
    if (const auto* drag = std::any_cast<ValueSliderDrag>(&state)) drag_ = *drag;
}

void ValueSlider::place_children(const toolkit::LayoutContext& ctx, toolkit::Element& self) {
    // Pointer and tap handling need the size later, when no layout is at hand; until it is set
    // they do nothing.
    size_ = self.size;
    Widget::place_children(ctx, self);
}

std::optional<float> ValueSlider::minimum() const {
    const auto* d = descriptor_of(binding_);
    return d ? d->minimum : std::nullopt;
}

std::optional<float> ValueSlider::maximum() const {
    const auto* d = descriptor_of(binding_);
    return d ? d->maximum : std::nullopt;
}

void ValueSlider::follow(float x, float y) {
    // Sizes are stored in layout units, while pointer positions come in pixels.
    const float w = static_cast<float>(size_.w) / toolkit::kPixel;
    const float h = static_cast<float>(size_.h) / toolkit::kPixel;
    value_ = slider_value_at(x, y, w, h, vertical, value_, minimum(), maximum());
}

void ValueSlider::report(toolkit::EventContext& ctx, ChangePhase phase) const {
    // A value that is no number (an unbounded slider showing a broken
    // stored value) is never sent on.
    if (!std::isfinite(value_)) return;
    ctx.apply_effects(change_effects(binding_, value_, phase));
}

toolkit::PointerResponse ValueSlider::pointer(toolkit::EventContext& ctx, const toolkit::PointerEvent& e) {
    const toolkit::PointerTrack* track = ctx.track();
    if (!track || e.cancel) return toolkit::PointerResponse::HandledContinue;
    // Cleared only on a new press, so the flag is still set when the tap that follows a drag
    // arrives.
    if (e.phase == toolkit::PointerPhase::Down) drag_.dragged = false;
    if (!toolkit::widgets::holds_capture(ctx, e)) {
        // Only movement along the slider's axis counts towards starting a drag; the press alone
        // does not change the value.
        const float along =
            vertical ? track->current.y - track->press_position.y : track->current.x - track->press_position.x;
        if (e.phase != toolkit::PointerPhase::MovePressed || size_.h <= 0 ||
            !(std::fabs(along) > toolkit::widgets::drag_slop(e.device))) {
            return toolkit::PointerResponse::HandledContinue;
        }
        drag_.dragged = true;
        // The value follows the pointer before Begin is sent, so Begin already carries the new
        // value.
        follow(e.x, e.y);
        report(ctx, ChangePhase::Begin);
        toolkit::widgets::set_change_flags(ctx);
        return toolkit::PointerResponse::Capture;
    }
    if (e.phase == toolkit::PointerPhase::MovePressed) {
        follow(e.x, e.y);
        report(ctx, ChangePhase::Update);
        toolkit::widgets::set_change_flags(ctx);
    } else if (e.phase == toolkit::PointerPhase::Up) {
        // The release position is not followed; End repeats the value of the last move.
        report(ctx, ChangePhase::End);
        toolkit::widgets::set_change_flags(ctx);
    }
    return toolkit::PointerResponse::HandledContinue;
}

bool ValueSlider::tap(toolkit::EventContext& ctx, const toolkit::GestureEvent& g) {
    if (g.kind != toolkit::GestureKind::TapClick || size_.h <= 0) return false;
    // A short drag ends in a tap as well; the drag has already reported.
    if (drag_.dragged) return true;
    follow(g.x, g.y);
    report(ctx, ChangePhase::Begin);
    report(ctx, ChangePhase::End);
    toolkit::widgets::set_change_flags(ctx);
    return true;
}

void ValueSlider::draw(toolkit::Painter& p, toolkit::DrawState state) {
    const toolkit::Theme& theme = p.theme();
    const toolkit::Rect r = p.element_rect();
    const toolkit::VisualState vs = toolkit::widgets::visual_state(state);
    p.push_rect({0, 0, r.w, r.h}, theme.color(track, vs));
    if (vertical) {
        const toolkit::Length filled = slider_fill_length(r.h, value_, minimum(), maximum());
        // A vertical bar fills from the bottom, so its top edge is the height less the filled
        // length.
        if (filled > 0) p.push_rect({0, r.h - filled, r.w, filled}, theme.color(fill, vs));
    } else {
        const toolkit::Length filled = slider_fill_length(r.w, value_, minimum(), maximum());
        if (filled > 0) p.push_rect({0, 0, filled, r.h}, theme.color(fill, vs));
    }
    const toolkit::TextMeasurer* m = p.text();
    // The bar is already drawn at this point; only the number is left out when its style is
    // lacking.
    if (!m || !m->has_style(text_style)) return;
    toolkit::widgets::draw_centred_text(p, slider_value_text(value_), text_style, theme.content_color(text, vs));
}

}  // namespace tv::panels
