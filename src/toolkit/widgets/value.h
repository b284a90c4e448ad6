#pragma once

// What value widgets (keypads, number fields, switches) share: bounds, the
// value record handed to their callbacks, the value-update message that
// refreshes them from outside, and emitting: a message goes to the
// application queue, or to one element when the widget has a target.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "toolkit/effects.h"
#include "toolkit/path.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace tv::toolkit::widgets {

// A lower or upper bound: none, a constant, or a function of the edited
// component's index.
struct Bound {
    std::optional<double> fixed;
    std::shared_ptr<const std::function<double(std::uint64_t)>> function;

    std::optional<double> resolve(std::uint64_t index) const;
};

// Raises `v` to the minimum, then lowers it to the maximum, so with crossed
// bounds the maximum wins. A NaN value becomes the bound it meets first; a
// NaN bound is ignored.
double clamp_to_bounds(double v, const Bound& minimum, const Bound& maximum, std::uint64_t index);

// What a value callback receives: the widget's carried fields with the new
// value.
struct ValueRecord {
    double value = 0;
    float carried_float = 0;
    std::int32_t carried_int = 0;
    std::uint64_t carried_word = 0;
    std::uint64_t id = 0;
    Bound minimum;
    Bound maximum;
};

using ValueCallback = std::shared_ptr<const std::function<MessagePtr(const ValueRecord&)>>;

// A value widget's settings. The three callbacks are, in order, begin (drag
// start), change and end (drag end, or the keypad's confirm).
struct ValueSettings {
    std::optional<ElementAddress> target;
    ValueCallback callbacks[3];
    ValueRecord record;
};

// The callback's message as Effects, addressed to `target` when there is
// one; empty Effects without a callback or when it returns nothing.
Effects emit(const std::optional<ElementAddress>& target, const ValueCallback& callback, const ValueRecord& record);
Effects emit_message(const std::optional<ElementAddress>& target, MessagePtr message);
// Appends every list of `more` to `into`.
void append(Effects& into, Effects more);

// A new value for the widgets whose id is `id`.
template <class T>
struct ValueUpdate final : Message {
    ValueUpdate(std::uint64_t id, T value) : id(id), value(value) {}
    std::uint64_t id;
    T value;
    std::unique_ptr<Message> clone() const override { return std::make_unique<ValueUpdate>(id, value); }
};

// The element settings the standard widgets answer with.
ElementSettings interactive_settings();  // draws, passed over when disabled
ElementSettings drawing_settings();      // draws, no pointer target
ElementSettings modal_settings();        // a modal root that draws

// Draw state (0 normal, 1 hover, 2 pressed, 3 disabled) to the theme's
// visual state.
VisualState visual_state(DrawState state);

}  // namespace tv::toolkit::widgets
