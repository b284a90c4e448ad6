// Translation of keyboard, mouse, touch and pen events into PlatformEvents.
//
// The pen follows one tracked pen at a time. Another pen is adopted only
// when the tracked one neither touches nor holds a button, so that a second
// pen coming near cannot cut a stroke short.

#include "shell/platform_events.h"

#include <algorithm>
#include <cmath>

#include "platform/sdl/appearance.h"

namespace tv::shell {
namespace {

namespace sdl = platform::sdl;

// Masks hold one bit per button index, so index 2 has the value 4: has_bit(6, 2) is true and
// has_bit(6, 0) is false.
bool has_bit(std::uint8_t mask, std::uint8_t button) { return (mask >> button) & 1u; }
std::uint8_t bit(std::uint8_t button) { return static_cast<std::uint8_t>(1u << button); }

// Changes of the pointer-held mask go through here so that the published copy stays equal to
// `held`; a direct write to `held` would leave that copy stale.
void set_held(PointerState& pointer, std::uint8_t mask) {
    pointer.held = mask;
    sdl::publish_pointer_buttons(mask);
}

double seconds_of(std::int64_t nanoseconds) { return static_cast<double>(nanoseconds) * 1e-9; }

PointerInput mouse_pointer(float x, float y, float pressure, std::uint8_t button, PointerPhase phase,
                           double time = 0) {
    return PointerInput{.x = x,
                        .y = y,
                        .pressure = pressure,
                        .id = button,
                        .phase = phase,
                        .device = PointerDevice::Mouse,
                        .time = time};
}

// Pressure is passed separately because Hover and Up report 0 whatever `pen.pressure` holds. The
// id comes from `pen.eraser`, so the Up of a stroke must be sent before that field is reset.
// `time` stays 0, meaning not known.
PointerInput pen_pointer(const PenState& pen, float pressure, PointerPhase phase) {
    return PointerInput{.x = pen.x,
                        .y = pen.y,
                        .tilt_x = pen.tilt_x,
                        .tilt_y = pen.tilt_y,
                        .pressure = pressure,
                        .distance = pen.distance,
                        .id = pen.eraser,
                        .phase = phase,
                        .device = PointerDevice::Pen};
}

// ---- keyboard

void translate_key(const sdl::KeyboardEvent& key, KeyMapper map_scancode, const EventSink& sink) {
    if (key.scancode == sdl::kScancodeUnknown) return;
    const std::uint32_t code = map_scancode(key.scancode);
    if (code == kNoKeyCode) return;
    const std::uint8_t released = key.is_down ? 0 : 1;
    const double time = seconds_of(key.timestamp_ns);
    // A held key sends ButtonInput once but KeyInput at every repeat. Press, two repeats and
    // release give Button, Key, Key, Key, Button, Key.
    if (!key.is_down || !key.is_repeat)
        sink(ButtonInput{.code = code, .is_key = 1, .released = released, .time = time});
    sink(KeyInput{
        .code = code,
        .released = released,
        .shift = (key.mod & (sdl::kModLeftShift | sdl::kModRightShift)) != 0,
        .ctrl_or_command =
            (key.mod & (sdl::kModLeftCtrl | sdl::kModRightCtrl | sdl::kModLeftGui | sdl::kModRightGui)) != 0,
        .alt = (key.mod & (sdl::kModLeftAlt | sdl::kModRightAlt)) != 0,
        .time = time,
    });
}

// ---- mouse

void translate_mouse_motion(InputState& state, const sdl::MouseMotionEvent& motion, const EventSink& sink) {
    // Wheel events are sent with this position, so it is stored even when no button is held.
    state.last_mouse_x = motion.x;
    state.last_mouse_y = motion.y;
    const double time = seconds_of(motion.timestamp_ns);
    // Pointer buttons 0, 1, 2 are SDL's left, right and middle.
    constexpr std::uint8_t kSdlButtons[] = {sdl::kButtonLeft, sdl::kButtonRight, sdl::kButtonMiddle};
    bool is_any_held = false;
    for (std::uint8_t button = 0; button < 3; ++button) {
        // Held buttons are read from the event itself, not from `state.mouse_held`. With left and
        // right down, one motion sends two Moves at the same point, with ids 0 and 1. The extra
        // buttons X1 and X2 are not looked at, so with only those held the motion counts as Hover.
        if ((motion.state & sdl::button_mask(kSdlButtons[button])) == 0) continue;
        is_any_held = true;
        sink(mouse_pointer(motion.x, motion.y, 1, button, PointerPhase::Move, time));
    }
    if (!is_any_held) sink(mouse_pointer(motion.x, motion.y, 0, 0, PointerPhase::Hover, time));
}

void translate_mouse_button(InputState& state, const sdl::MouseButtonEvent& button, const EventSink& sink) {
    const std::uint8_t index = pointer_button_index(button.button);
    // The mask is updated before the early return below, because the pen code consults it even
    // when nothing is sent. Example: the pen touches, then the left button goes down (silent), the
    // pen lifts (no button release, as the mouse holds it), and the left button goes up (release
    // sent). The toolkit sees one press and one release.
    if (button.is_down) {
        state.mouse_held |= bit(index);
    } else {
        state.mouse_held &= static_cast<std::uint8_t>(~bit(index));
    }
    // A button the pen already holds was reported by the pen.
    if (has_bit(state.pointer.held, index)) return;
    sink(ButtonInput{.code = index,
                     .is_key = 0,
                     .released = static_cast<std::uint8_t>(button.is_down ? 0 : 1),
                     .time = seconds_of(button.timestamp_ns)});
    sink(mouse_pointer(button.x, button.y, button.is_down ? 1.0f : 0.0f, index,
                       button.is_down ? PointerPhase::Down : PointerPhase::Up, seconds_of(button.timestamp_ns)));
}

// ---- touch

void translate_finger(InputState& state, const sdl::Event& event, const EventSink& sink) {
    const auto& finger = event.as<sdl::TouchFingerEvent>();
    // The slot is looked up before the switch so that an Up still carries the id its Down had.
    // With all ten slots taken, an eleventh finger is ignored.
    const std::optional<std::uint8_t> slot = state.touch.find_or_take(finger.finger_id);
    if (!slot) return;
    // SDL gives finger positions as fractions of the window: 0.25 in a window 800 points wide
    // becomes x = 200. The window size in `state` must therefore be current.
    PointerInput pointer{.x = finger.x * state.window_width,
                         .y = finger.y * state.window_height,
                         .pressure = finger.pressure,
                         .id = *slot,
                         .device = PointerDevice::Touch};
    switch (event.type) {
        case sdl::EventType::FingerDown: pointer.phase = PointerPhase::Down; break;
        case sdl::EventType::FingerMotion: pointer.phase = PointerPhase::Move; break;
        default:
            // Reached by FingerUp and FingerCanceled alike: a cancelled touch ends as a normal Up,
            // and its slot is free for the next finger.
            state.touch.release(finger.finger_id);
            pointer.pressure = 0;
            pointer.phase = PointerPhase::Up;
            break;
    }
    sink(pointer);
}

// ---- pen

void track_pen(PenState& pen, sdl::PenId which) {
    pen.in_proximity = true;
    pen.pen_id = which;
}

// Whether an event of pen `which` may act, tracking it when it is adopted.
bool adopt_pen(InputState& state, sdl::PenId which, const EventSink& sink) {
    PointerState& pointer = state.pointer;
    if (!pointer.pen.in_proximity) {
        track_pen(pointer.pen, which);
        return true;
    }
    if (pointer.pen.pen_id == which) return true;
    if (pointer.pen.is_touching || pointer.held != 0) return false;
    // At this point the old pen neither touches nor holds a button, so nothing is sent. The call
    // is made for its reset: tilt, pressure and `has_seen_pressure` of the old pen must not carry
    // over to the new one. It also clears the tracked id, so it has to come before track_pen.
    pointer.release_all(state.mouse_held, sink);
    track_pen(pointer.pen, which);
    return true;
}

bool is_tracked(const PenState& pen, sdl::PenId which) { return pen.in_proximity && pen.pen_id == which; }

void store_position(PenState& pen, float x, float y) {
    pen.x = x;
    pen.y = y;
}

void translate_pen(InputState& state, const sdl::Event& event, const EventSink& sink) {
    PointerState& pointer = state.pointer;
    // This is a reference into `state`, and adopting another pen rewrites the same object, so
    // reads after adopt_pen see the newly tracked pen.
    PenState& pen = pointer.pen;
    switch (event.type) {
        case sdl::EventType::PenProximityIn: {
            if (state.is_unfocused) return;
            const auto& proximity = event.as<sdl::PenProximityEvent>();
            // The same rule as in adopt_pen, except that a repeated arrival of the tracked pen
            // changes nothing and keeps its axis values.
            if (pen.in_proximity && (pen.pen_id == proximity.which || pen.is_touching || pointer.held != 0)) return;
            if (pen.in_proximity) pointer.release_all(state.mouse_held, sink);
            track_pen(pen, proximity.which);
            return;
        }
        case sdl::EventType::PenProximityOut: {
            // Leaving proximity during a stroke still ends it properly, as release_all sends the
            // missing Up and button releases. Another pen's departure is ignored.
            if (is_tracked(pen, event.as<sdl::PenProximityEvent>().which)) pointer.release_all(state.mouse_held, sink);
            return;
        }
        case sdl::EventType::PenDown: {
            const auto& touch = event.as<sdl::PenTouchEvent>();
            // The order matters: focus is tested first so that an unfocused window never adopts a
            // pen, and contact last because adoption may have just reset it. A second Down during
            // contact is dropped.
            if (state.is_unfocused || !adopt_pen(state, touch.which, sink) || pen.is_touching) return;
            store_position(pen, touch.x, touch.y);
            pen.eraser = touch.is_eraser ? 1 : 0;
            pen.is_touching = true;
            // The tip counts as the primary button. The mask takes the bit in either case, but the
            // press is sent only if the mouse has not already reported it.
            if (!has_bit(pointer.held, kButtonPrimary)) {
                set_held(pointer, pointer.held | bit(kButtonPrimary));
                if (!has_bit(state.mouse_held, kButtonPrimary)) sink(ButtonInput{kButtonPrimary, 0, 0});
            }
            // Pens without a pressure axis press at full pressure.
            if (!pen.has_seen_pressure) pen.pressure = 1;
            // If the pressure axis has reported before contact, its last value is used: 0.3
            // received while hovering makes this Down start at 0.3.
            sink(pen_pointer(pen, pen.pressure, PointerPhase::Down));
            return;
        }
        case sdl::EventType::PenUp: {
            const auto& touch = event.as<sdl::PenTouchEvent>();
            // No focus test is needed here: losing focus forgets the pen, so is_tracked already
            // fails for a late Up.
            if (!is_tracked(pen, touch.which) || !pen.is_touching) return;
            store_position(pen, touch.x, touch.y);
            pointer.set_button(kButtonPrimary, false, state.mouse_held, sink);
            sink(pen_pointer(pen, 0, PointerPhase::Up));
            pen.is_touching = false;
            pen.pressure = 0;
            return;
        }
        case sdl::EventType::PenMotion: {
            const auto& motion = event.as<sdl::PenMotionEvent>();
            if (state.is_unfocused || !adopt_pen(state, motion.which, sink)) return;
            store_position(pen, motion.x, motion.y);
            sink(pen_pointer(pen, pen.is_touching ? pen.pressure : 0,
                             pen.is_touching ? PointerPhase::Move : PointerPhase::Hover));
            // Buttons held by either device are dragged along by the pen. With the barrel button
            // (2) and the mouse's middle button (4) the combined mask is 6, so Moves for ids 1 and
            // 2 follow the pen's own event. The primary button is left out because the pen pointer
            // stands for it.
            for (const std::uint8_t button : {kButtonSecondary, kButtonMiddle}) {
                if (has_bit(state.mouse_held | pointer.held, button)) {
                    sink(mouse_pointer(pen.x, pen.y, 1, button, PointerPhase::Move));
                }
            }
            return;
        }
        case sdl::EventType::PenButtonDown:
        case sdl::EventType::PenButtonUp: {
            const auto& button = event.as<sdl::PenButtonEvent>();
            if (button.button != 1) return;
            if (button.is_down) {
                if (state.is_unfocused || !adopt_pen(state, button.which, sink)) return;
            } else if (!is_tracked(pen, button.which)) {
                return;
            }
            // This must precede set_button, which places the secondary pointer at the stored pen
            // position.
            store_position(pen, button.x, button.y);
            pointer.set_button(kButtonSecondary, button.is_down, state.mouse_held, sink);
            return;
        }
        case sdl::EventType::PenAxis: {
            const auto& axis = event.as<sdl::PenAxisEvent>();
            // Non-finite values are rejected up front because a NaN would pass through std::clamp
            // and std::max unchanged and stay in the pen state.
            if (state.is_unfocused || !std::isfinite(axis.value) || !adopt_pen(state, axis.which, sink)) return;
            store_position(pen, axis.x, axis.y);
            switch (axis.axis) {
                case sdl::PenAxis::Pressure:
                    pen.pressure = std::clamp(axis.value, 0.0f, 1.0f);
                    pen.has_seen_pressure = true;
                    break;
                case sdl::PenAxis::XTilt: pen.tilt_x = std::clamp(axis.value, -90.0f, 90.0f); break;
                case sdl::PenAxis::YTilt: pen.tilt_y = std::clamp(axis.value, -90.0f, 90.0f); break;
                case sdl::PenAxis::Distance: pen.distance = std::max(axis.value, 0.0f); break;
                case sdl::PenAxis::Rotation: pen.rotation = axis.value; break;
                default: break;
            }
            // During contact an axis change is sent at once as a Move, even if the pen has not
            // moved. While hovering it is only stored and goes out with the next pen event.
            if (pen.is_touching) sink(pen_pointer(pen, pen.pressure, PointerPhase::Move));
            return;
        }
        default: return;
    }
}

}  // namespace

std::uint8_t pointer_button_index(std::uint8_t sdl_button) {
    switch (sdl_button) {
        case sdl::kButtonLeft: return kButtonPrimary;
        case sdl::kButtonMiddle: return kButtonMiddle;
        case sdl::kButtonRight: return kButtonSecondary;
        case sdl::kButtonX1: return kButtonBack;
        case sdl::kButtonX2: return kButtonForward;
        default: return kButtonPrimary;
    }
}

// All slots are searched for the finger before a free one is taken. If finger A left slot 0 while
// finger B holds slot 1, a single combined pass would give B slot 0 as well and change its id in
// mid-touch.
std::optional<std::uint8_t> TouchSlots::find_or_take(std::int64_t finger) {
    for (std::size_t i = 0; i < kCount; ++i) {
        if (fingers_[i] == finger) return static_cast<std::uint8_t>(i);
    }
    for (std::size_t i = 0; i < kCount; ++i) {
        if (!fingers_[i]) {
            fingers_[i] = finger;
            return static_cast<std::uint8_t>(i);
        }
    }
    return std::nullopt;
}

void TouchSlots::release(std::int64_t finger) {
    for (std::optional<std::int64_t>& slot : fingers_) {
        if (slot == finger) {
            slot.reset();
            return;
        }
    }
}

void PointerState::set_button(std::uint8_t button, bool is_pressed, std::uint8_t mouse_held, const EventSink& sink) {
    // An unchanged state returns early, so repeated presses or releases send nothing twice.
    if (has_bit(held, button) == is_pressed) return;
    set_held(*this, is_pressed ? held | bit(button) : held & static_cast<std::uint8_t>(~bit(button)));
    // The mouse has already reported this button as pressed, and its own release will follow, so
    // only the mask changes.
    if (has_bit(mouse_held, button)) return;
    sink(ButtonInput{button, 0, static_cast<std::uint8_t>(is_pressed ? 0 : 1)});
    // The primary button gets no mouse pointer because the tip sends its own pen pointer events.
    // The others have no pen pointer, so they act as a mouse pointer at the pen's position.
    if (button != kButtonPrimary) {
        sink(mouse_pointer(pen.x, pen.y, is_pressed ? 1.0f : 0.0f, button,
                           is_pressed ? PointerPhase::Down : PointerPhase::Up));
    }
}

void PointerState::release_all(std::uint8_t mouse_held, const EventSink& sink) {
    // Sent while the pen state is still intact, since the record takes its position, tilt and
    // eraser id from it.
    if (pen.is_touching) sink(pen_pointer(pen, 0, PointerPhase::Up));
    for (std::uint8_t button = 0; button < 3; ++button) {
        if (!has_bit(held, button)) continue;
        // Bits are cleared one at a time, before the mouse check, so the mask ends at 0 even for
        // buttons whose release is not sent. From 3, it goes to 2 and then to 0.
        set_held(*this, held & static_cast<std::uint8_t>(~bit(button)));
        if (has_bit(mouse_held, button)) continue;
        sink(ButtonInput{button, 0, 1});
        if (button != kButtonPrimary) sink(mouse_pointer(pen.x, pen.y, 0, button, PointerPhase::Up));
    }
    // The position is saved around the reset because later events that carry no position of their
    // own may still read it.
    const float x = pen.x;
    const float y = pen.y;
    pen = PenState{};
    pen.x = x;
    pen.y = y;
}

bool is_input_event(const platform::sdl::Event& event) {
    using enum sdl::EventType;
    switch (event.type) {
        case KeyDown:
        case KeyUp:
        case TextEditing:
        case TextInput:
        case MouseMotion:
        case MouseButtonDown:
        case MouseButtonUp:
        case MouseWheel:
        case FingerDown:
        case FingerMotion:
        case FingerUp:
        case FingerCanceled:
        case PenProximityIn:
        case PenProximityOut:
        case PenDown:
        case PenUp:
        case PenMotion:
        case PenButtonDown:
        case PenButtonUp:
        case PenAxis: return true;
        default: return false;
    }
}

void translate_input_event(InputState& state, const platform::sdl::Event& event, KeyMapper map_scancode,
                           const EventSink& sink) {
    using enum sdl::EventType;
    switch (event.type) {
        case KeyDown:
        case KeyUp: translate_key(event.as<sdl::KeyboardEvent>(), map_scancode, sink); return;
        case TextEditing: {
            const auto& editing = event.as<sdl::TextEditingEvent>();
            // The `using enum` above brings an enumerator named TextInput into scope, so the
            // record type needs its namespace here.
            sink(shell::TextInput{true, editing.text, editing.start, editing.length});
            return;
        }
        case TextInput: sink(shell::TextInput{false, event.as<sdl::TextInputEvent>().text}); return;
        case MouseMotion: translate_mouse_motion(state, event.as<sdl::MouseMotionEvent>(), sink); return;
        case MouseButtonDown:
        case MouseButtonUp: translate_mouse_button(state, event.as<sdl::MouseButtonEvent>(), sink); return;
        case MouseWheel: {
            // The direction flag is not applied: the toolkit scrolls the way
            // the system reports.
            const auto& wheel = event.as<sdl::MouseWheelEvent>();
            sink(WheelInput{wheel.x, wheel.y, state.last_mouse_x, state.last_mouse_y});
            return;
        }
        case FingerDown:
        case FingerMotion:
        case FingerUp:
        case FingerCanceled: translate_finger(state, event, sink); return;
        // Everything else goes to translate_pen, which ignores types it does not know. A new
        // non-pen input type needs its own case here as well as an entry in is_input_event.
        default: translate_pen(state, event, sink); return;
    }
}

void handle_focus_lost(InputState& state, const EventSink& sink) {
    // Cleared before release_all so that no pen-held button is taken for one the mouse still
    // holds: with bit 0 set in both masks, the primary release would otherwise be skipped.
    state.mouse_held = 0;
    state.pointer.release_all(state.mouse_held, sink);
    state.is_unfocused = true;
}

}  // namespace tv::shell
