/*
 * Builds SDL events from a few plain arguments and turns translated shell events into text that
 * tests can compare. Each builder pairs an event type with the matching payload struct, and fields
 * it does not name keep their defaults. The describing half works on the other side of the
 * translation, taking the shell's own event variant. Nothing here keeps state, so calls can be
 * made in any order.
 */
#pragma once

// Builders for platform events and readable descriptions of the translated
// events, shared by the shell's event tests.

#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/sdl/events.h"
#include "shell/platform_events.h"

namespace tv::shell::test_support {

namespace sdl = platform::sdl;

// The one flag picks the event type and fills is_down, so the two cannot disagree. The repeat mark
// is independent of it and is passed on as given, even for a release.
inline sdl::Event key(bool is_down, sdl::Scancode scancode, std::uint16_t mod = 0, bool is_repeat = false) {
    return {is_down ? sdl::EventType::KeyDown : sdl::EventType::KeyUp,
            sdl::KeyboardEvent{.scancode = scancode, .mod = mod, .is_down = is_down, .is_repeat = is_repeat}};
}
inline sdl::Event motion(float x, float y, std::uint32_t state = 0) {
    return {sdl::EventType::MouseMotion, sdl::MouseMotionEvent{.state = state, .x = x, .y = y}};
}
inline sdl::Event button(bool is_down, std::uint8_t sdl_button, float x, float y) {
    return {is_down ? sdl::EventType::MouseButtonDown : sdl::EventType::MouseButtonUp,
            sdl::MouseButtonEvent{.button = sdl_button, .is_down = is_down, .x = x, .y = y}};
}
inline sdl::Event wheel(float x, float y) { return {sdl::EventType::MouseWheel, sdl::MouseWheelEvent{.x = x, .y = y}}; }
// The caller names the event type here, as a flag could not tell more than two kinds apart; it
// must be one that carries a finger payload.
inline sdl::Event finger(sdl::EventType type, std::int64_t id, float x, float y, float pressure) {
    return {type, sdl::TouchFingerEvent{.finger_id = id, .x = x, .y = y, .pressure = pressure}};
}
inline sdl::Event proximity(bool is_in, sdl::PenId pen) {
    return {is_in ? sdl::EventType::PenProximityIn : sdl::EventType::PenProximityOut,
            sdl::PenProximityEvent{.which = pen}};
}
inline sdl::Event pen_touch(bool is_down, sdl::PenId pen, float x, float y, bool is_eraser = false) {
    return {is_down ? sdl::EventType::PenDown : sdl::EventType::PenUp,
            sdl::PenTouchEvent{.which = pen, .x = x, .y = y, .is_eraser = is_eraser, .is_down = is_down}};
}
inline sdl::Event pen_motion(sdl::PenId pen, float x, float y) {
    return {sdl::EventType::PenMotion, sdl::PenMotionEvent{.which = pen, .x = x, .y = y}};
}
inline sdl::Event pen_button(bool is_down, sdl::PenId pen, std::uint8_t number, float x, float y) {
    return {is_down ? sdl::EventType::PenButtonDown : sdl::EventType::PenButtonUp,
            sdl::PenButtonEvent{.which = pen, .x = x, .y = y, .button = number, .is_down = is_down}};
}
// The position defaults to 0,0 and is still sent with the event, so a test that cares where the
// pen is must pass it.
inline sdl::Event pen_axis(sdl::PenId pen, sdl::PenAxis axis, float value, float x = 0, float y = 0) {
    return {sdl::EventType::PenAxis, sdl::PenAxisEvent{.which = pen, .x = x, .y = y, .axis = axis, .value = value}};
}

// One line per event, with every field, so that a failed comparison shows
// what differs.
inline std::string describe(const PlatformEvent& event) {
    // Indexed by the numeric value of the enums, so the names must keep the enumerators' order and
    // a new enumerator needs an entry: a phase of value 2 prints as "hover".
    constexpr const char* kPhases[] = {"down", "move", "hover", "up"};
    constexpr const char* kDevices[] = {"mouse", "pen", "touch"};
    // get_if gives null when the event holds another kind, so control falls through to the next
    // test.
    if (const auto* p = std::get_if<PointerInput>(&event)) {
        return fmt::format("pointer {} {} id={} at {},{} tilt {},{} pressure {} distance {}",
                           kDevices[static_cast<int>(p->device)], kPhases[static_cast<int>(p->phase)], p->id, p->x,
                           p->y, p->tilt_x, p->tilt_y, p->pressure, p->distance);
    }
    if (const auto* b = std::get_if<ButtonInput>(&event)) {
        return fmt::format("button {} {} {}", b->is_key ? "key" : "pointer", b->code,
                           b->released ? "released" : "pressed");
    }
    if (const auto* k = std::get_if<KeyInput>(&event)) {
        return fmt::format("key {} {} shift={} ctrl={} alt={}", k->code, k->released ? "released" : "pressed", k->shift,
                           k->ctrl_or_command, k->alt);
    }
    // The quotes make empty text and trailing blanks visible in a failed comparison.
    if (const auto* t = std::get_if<TextInput>(&event)) {
        return t->is_composition ? fmt::format("composition '{}' {} {}", t->text, t->start, t->length)
                                 : fmt::format("text '{}'", t->text);
    }
    // The last kind left: std::get throws for anything else, so a new kind of event needs its own
    // branch above.
    const auto& w = std::get<WheelInput>(event);
    return fmt::format("wheel {},{} at {},{}", w.delta_x, w.delta_y, w.pointer_x, w.pointer_y);
}

// Keeps the order and count of the events, so comparing the lists also catches a missing, extra or
// swapped event; no events give an empty list.
inline std::vector<std::string> describe_all(const std::vector<PlatformEvent>& events) {
    std::vector<std::string> lines;
    for (const PlatformEvent& event : events) lines.push_back(describe(event));
    return lines;
}

}  // namespace tv::shell::test_support
