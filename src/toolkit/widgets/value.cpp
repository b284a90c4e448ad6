#include "toolkit/widgets/value.h"

#include <cmath>

namespace tv::toolkit::widgets {

std::optional<double> Bound::resolve(std::uint64_t index) const {
    if (function && *function) return (*function)(index);
    return fixed;
}

double clamp_to_bounds(double v, const Bound& minimum, const Bound& maximum, std::uint64_t index) {
    // fmax and fmin return the other operand for a NaN one: a NaN value
    // takes the bound, a NaN bound leaves the value alone.
    if (auto lo = minimum.resolve(index)) v = std::fmax(v, *lo);
    if (auto hi = maximum.resolve(index)) v = std::fmin(v, *hi);
    return v;
}

Effects emit_message(const std::optional<ElementAddress>& target, MessagePtr message) {
    Effects out;
    if (!message) return out;
    if (target) {
        out.element_messages.emplace_back(std::move(message), *target);
    } else {
        out.messages.push_back(std::move(message));
    }
    return out;
}

Effects emit(const std::optional<ElementAddress>& target, const ValueCallback& callback, const ValueRecord& record) {
    if (!callback || !*callback) return {};
    return emit_message(target, (*callback)(record));
}

void append(Effects& into, Effects more) {
    for (auto& m : more.messages) into.messages.push_back(std::move(m));
    for (auto& m : more.element_messages) into.element_messages.push_back(std::move(m));
    for (auto& f : more.follow_ups) into.follow_ups.push_back(std::move(f));
    for (auto& r : more.platform_requests) into.platform_requests.push_back(std::move(r));
}

ElementSettings interactive_settings() { return ElementSettings{.draws = true, .interaction = 1}; }

ElementSettings drawing_settings() { return ElementSettings{.draws = true}; }

ElementSettings modal_settings() { return ElementSettings{.modal = true, .draws = true}; }

VisualState visual_state(DrawState state) {
    switch (state) {
        case DrawState::Normal: return VisualState::Normal;
        case DrawState::Hover: return VisualState::Hover;
        case DrawState::Pressed: return VisualState::Pressed;
        case DrawState::Disabled: return VisualState::Disabled;
    }
    return VisualState::Normal;
}

}  // namespace tv::toolkit::widgets
