/*
 * Animates a sine wave from a single phase value. The settings request a tick every frame; tick
 * advances the phase by the elapsed time and flags the change, and draw turns the phase into an
 * angle and strokes the curve as joined line segments. Since draw only reads the phase, extra
 * paints do not speed the wave up.
 */
#include "panels/blocks/internal/wave_indicator.h"

#include <cmath>
#include <numbers>

#include "toolkit/painter.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/value.h"

namespace tv::panels {

namespace {

using toolkit::kPixel;
using toolkit::Length;

constexpr float kPhasePerSecond = 12.0f;
constexpr float kPeriodsAcross = 2.25f;
constexpr float kMarginPx = 6.0f;
constexpr float kAmplitudePx = 3.0f;
constexpr float kTransitionSeconds = 0.064f;

}  // namespace

std::optional<toolkit::ElementSettings> WaveIndicator::element_settings(const toolkit::UpdateContext&) const {
    toolkit::ElementSettings s = toolkit::widgets::drawing_settings();
    s.tick.kind = toolkit::TickSchedule::Kind::EveryFrame;
    // Each frame's wave glides to the next phase instead of jumping.
    s.transition = kTransitionSeconds;
    return s;
}

float WaveIndicator::advanced(float phase, double dt) {
    // The remainder keeps the sign of the dividend, as a negative step would.
    return std::fmod(phase + kPhasePerSecond * static_cast<float>(dt), 2.0f);
}

void WaveIndicator::tick(toolkit::EventContext& ctx, double dt) {
    phase_ = advanced(phase_, dt);
    toolkit::widgets::set_change_flags(ctx);
}

void WaveIndicator::draw(toolkit::Painter& p, toolkit::DrawState state) {
    // The hover and pressed states draw no wave at all.
    if (state == toolkit::DrawState::Hover || state == toolkit::DrawState::Pressed) return;
    const toolkit::Color color = p.theme().content_color({1, 0, 0}, toolkit::widgets::visual_state(state));
    const toolkit::Rect r = p.element_rect();
    // 12 px is the 6 px margin taken twice: an element 160 px wide leaves 148 px, so x runs from 6
    // to 154.
    const float w = static_cast<float>(r.w - 12 * kPixel) / kPixel;
    // This is the wave's midline, not its height: 18 px gives 9, and the curve's centre swings
    // between 6 and 12.
    const float h = static_cast<float>(r.h >> 1) / kPixel;
    const float a = phase_ * std::numbers::pi_v<float>;
    const auto point = [&](int i) {
        const float t = static_cast<float>(i) / kSegments;
        const float y = std::sin(a + t * kPeriodsAcross * 2.0f * std::numbers::pi_v<float>);
        return toolkit::Point{toolkit::to_length(kMarginPx + t * w), toolkit::to_length(h + kAmplitudePx * y)};
    };
    // Neighbouring segments share an end point, so the curve has no gaps; the last one ends at
    // point 32, where t is exactly 1.
    for (int i = 0; i < kSegments; ++i) {
        toolkit::widgets::push_line(p, point(i), point(i + 1), color, 3 * kPixel);
    }
}

toolkit::Element wave_indicator_element() {
    toolkit::Element e(std::make_unique<WaveIndicator>());
    e.preferred_size = toolkit::Size{160 * kPixel, 18 * kPixel};
    e.min_size = e.preferred_size;
    return e;
}

}  // namespace tv::panels
