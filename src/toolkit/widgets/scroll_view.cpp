#include "toolkit/widgets/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "base/assert.h"
#include "base/saturate.h"
#include "toolkit/app.h"
#include "toolkit/layout.h"

namespace tv::toolkit::widgets {

namespace {

constexpr std::int32_t kWheelStep = 40 * kPixel;
constexpr float kMaxFlick = 3000.0f;                 // px/s
constexpr std::int32_t kRestVelocity = 10 * kPixel;  // below it coasting stops
constexpr std::int64_t kDeceleration = 10000;        // px/s^2
constexpr std::int64_t kEdgeZone = 80 * kPixel;
constexpr std::int64_t kEdgeSpeed = 400;  // px/s at the very edge, times r/256

float slop(PointerDevice device) {
    switch (device) {
        case PointerDevice::Mouse: return 3.0f;
        case PointerDevice::Touch: return 6.0f;
        case PointerDevice::Pen: return 10.0f;
    }
    return 10.0f;
}

std::int32_t clamp_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

void set_flags(EventContext& ctx) {
    if (LayerFlags* f = ctx.layer_flags()) f->placement = f->paint = f->redraw = true;
}

Length axis_of(const Size& s, int axis) { return axis == 0 ? s.w : s.h; }

}  // namespace

std::optional<ElementSettings> ScrollView::element_settings(const UpdateContext&) const {
    ElementSettings s;
    s.tick.kind = TickSchedule::Kind::EveryFrame;
    s.overflow_margin = margin;
    s.feedback = false;
    s.interaction = 2;
    return s;
}

void ScrollView::restore_state(std::any state) {
    if (auto* s = std::any_cast<ScrollState>(&state)) state_ = *s;
}

void ScrollView::layout_children(const LayoutContext& ctx, Element& self, int a, bool distribute) {
    if (self.children.empty()) {
        if (!distribute) Widget::layout_children(ctx, self, a, false);
        return;
    }
    Element& child = self.children.front();
    if (!distribute) {
        // Along the scroll axis the view asks for nothing (its content may
        // be any length) unless it fits its content.
        const Length content = std::max(preferred_of(ctx, child, a), minimum_of(ctx, child, a));
        const Length pref = a == axis() ? (fits_content ? content : 0) : preferred_of(ctx, child, a);
        const Length min = a == axis() ? 0 : minimum_of(ctx, child, a);
        self.set_extent(a, std::max(pref, min));
        (a == 0 ? self.measured_pref.w : self.measured_pref.h) = std::max(pref, min);
        (a == 0 ? self.measured_min.w : self.measured_min.h) = min;
        return;
    }
    const Length view = self.extent(a);
    Length own = std::max(preferred_of(ctx, child, a), minimum_of(ctx, child, a));
    if (own < 1) own = child.extent(a);
    Length size;
    if (a == axis()) {
        size = child.expand[a] ? std::max(own, view) : own;
    } else {
        size = child.expand[a] ? view : std::max(view, own);
    }
    child.set_extent(a, size);
}

void ScrollView::place_children(const LayoutContext&, Element& self) {
    view_ = self.size;
    has_child_ = !self.children.empty();
    if (!has_child_) return;
    Element& child = self.children.front();
    child_ = child.size;
    state_.limit[0] = std::max(0, child_.w - view_.w);
    state_.limit[1] = std::max(0, child_.h - view_.h);
    clamp_offsets();
    if (reversed_) {
        child.offset = vertical_ ? Point{0, view_.h + state_.offset[1] - child_.h}
                                 : Point{view_.w + state_.offset[0] - child_.w, 0};
    } else {
        child.offset = vertical_ ? Point{0, state_.offset[1]} : Point{state_.offset[0], 0};
    }
}

void ScrollView::clamp_offsets() {
    for (int a = 0; a < 2; ++a) {
        const std::int32_t limit = state_.limit[a];
        TV_ASSERT_MSG(limit >= 0, "min <= max");
        state_.offset[a] = reversed_ ? std::clamp(state_.offset[a], 0, limit) : std::clamp(state_.offset[a], -limit, 0);
    }
}

bool ScrollView::can_move(std::int64_t speed) const {
    const std::int32_t o = state_.offset[axis()], limit = state_.limit[axis()];
    if (speed > 0) return reversed_ ? o < limit : o < 0;
    if (speed < 0) return reversed_ ? o > 0 : o > -limit;
    return false;
}

std::int64_t ScrollView::edge_speed(std::int32_t p) const {
    const std::int64_t s = axis_of(view_, axis());
    const std::int64_t zone = std::min<std::int64_t>(s / 2, kEdgeZone);
    if (s / 2 < 1) return 0;
    if (p < zone) return kEdgeSpeed * std::min<std::int64_t>(256, std::max<std::int64_t>(0, (zone - p) * 256 / zone));
    if (p > s - zone) {
        return -kEdgeSpeed * std::min<std::int64_t>(256, std::max<std::int64_t>(0, (p - (s - zone)) * 256 / zone));
    }
    return 0;
}

void ScrollView::drag_over(const PointerEvent& e) {
    if (e.phase == PointerPhase::Up || e.cancel) {
        state_.mode = ScrollState::Mode::Idle;
        return;
    }
    state_.pointer[0] = to_length(e.x);
    state_.pointer[1] = to_length(e.y);
    const std::int64_t speed = edge_speed(state_.pointer[axis()]);
    state_.mode = can_move(speed) ? ScrollState::Mode::EdgeScroll : ScrollState::Mode::Idle;
}

PointerResponse ScrollView::pointer(EventContext& ctx, const PointerEvent& e) {
    if (external_drag[0] != 0 || (drag_elsewhere && *drag_elsewhere)) {
        drag_over(e);
        if (state_.mode == ScrollState::Mode::EdgeScroll) set_flags(ctx);
        return PointerResponse::Ignored;
    }
    const PointerTrack* track = ctx.track();
    if (!track || e.cancel) return PointerResponse::Ignored;
    const std::size_t slot = pointer_slot(e.device, e.id);
    const auto& captures = ctx.input().captures;
    const bool captured = slot < captures.size() && captures[slot].state == PointerCapture::State::Captured &&
                          captures[slot].address == ctx.address();
    const int a = axis();
    auto along = [a](Vec2f v) { return a == 0 ? v.x : v.y; };
    if (captured) {
        if (e.phase == PointerPhase::MovePressed) {
            if (track->sample_count < 2) return PointerResponse::Ignored;
            if (state_.mode == ScrollState::Mode::Dragging) {
                const double moved = (static_cast<double>(along(track->current)) - along(track->previous)) * 256.0;
                state_.offset[a] = clamp_i32(static_cast<std::int64_t>(state_.offset[a]) +
                                             base::saturating_round<std::int64_t>(moved));
                clamp_offsets();
            }
        } else if (e.phase == PointerPhase::Up) {
            const float v = std::clamp(along(track->recent_velocity(track->current_time)), -kMaxFlick, kMaxFlick);
            state_.velocity = base::saturating_round<std::int32_t>(static_cast<double>(v) * 256.0);
            state_.mode = ScrollState::Mode::Coasting;
        }
        set_flags(ctx);
        return PointerResponse::HandledContinue;
    }
    const float distance = std::fabs(along(track->current) - along(track->press_position));
    if (!(distance > slop(e.device)) || !track->pressing) return PointerResponse::Ignored;
    state_.slot = static_cast<std::uint8_t>(slot);
    state_.mode = ScrollState::Mode::Dragging;
    set_flags(ctx);
    return PointerResponse::Capture;
}

bool ScrollView::advance(std::int32_t c) {
    const int a = axis();
    const std::int32_t before = state_.offset[a];
    if (state_.mode == ScrollState::Mode::Coasting) {
        if (std::abs(state_.velocity) < kRestVelocity) {
            state_.mode = ScrollState::Mode::Idle;
            return false;
        }
        state_.offset[a] = clamp_i32(state_.offset[a] + static_cast<std::int64_t>(state_.velocity) * c / 256);
        clamp_offsets();
        const std::int64_t slow = kDeceleration * c;
        const std::int64_t v = state_.velocity;
        state_.velocity = clamp_i32(v > 0 ? std::max<std::int64_t>(0, v - slow) : std::min<std::int64_t>(0, v + slow));
        return true;
    }
    if (state_.mode == ScrollState::Mode::EdgeScroll) {
        const std::int64_t speed = edge_speed(state_.pointer[a]);
        state_.offset[a] = clamp_i32(state_.offset[a] + speed * c / 256);
        clamp_offsets();
        if (state_.offset[a] == before) {
            state_.mode = ScrollState::Mode::Idle;
            return false;
        }
        return true;
    }
    return false;
}

void ScrollView::tick(EventContext& ctx, double dt) {
    const std::int32_t c = base::saturating_round<std::int32_t>(dt * 256.0);
    if (advance(c)) set_flags(ctx);
}

bool ScrollView::wheel(EventContext& ctx, const WheelEvent& e) {
    const int a = axis();
    const float d = a == 0 ? e.dx : e.dy;
    const std::int64_t step = base::saturating_round<std::int64_t>(static_cast<double>(d) * kWheelStep);
    const std::int32_t before = state_.offset[a];
    state_.offset[a] = clamp_i32(state_.offset[a] + (reversed_ ? -step : step));
    clamp_offsets();
    if (state_.offset[a] != before) set_flags(ctx);
    return true;
}

std::optional<ClipRequest> ScrollView::clip_rect(const Painter&) const {
    if (!has_child_ || (state_.limit[0] == 0 && state_.limit[1] == 0)) return std::nullopt;
    ClipRequest clip{.min = {0, 0}, .max = {view_.w, view_.h}};
    const int a = axis();
    const std::int64_t limit = state_.limit[a];
    const std::int64_t o = state_.offset[a];
    const std::int64_t from_start = reversed_ ? limit - o : -o;
    const std::int64_t to_end = reversed_ ? o : limit + o;
    // A fade length of 0 means hard edges; the fade formula divides by it.
    auto fade = [this](std::int64_t distance) -> Length {
        if (fade_ <= 0 || distance <= 0) return 0;
        const std::int64_t d = std::min<std::int64_t>(distance, fade_);
        const std::int64_t t = std::min<std::int64_t>(256, std::max<std::int64_t>(0, d * 256 / fade_));
        return static_cast<Length>(t * fade_ / 256);
    };
    const Length start = fade(from_start), end = fade(to_end);
    if (vertical_) {
        clip.fade_top = start;
        clip.fade_bottom = end;
    } else {
        clip.fade_left = start;
        clip.fade_right = end;
    }
    return clip;
}

}  // namespace tv::toolkit::widgets
