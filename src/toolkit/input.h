#pragma once

// Input records: the platform's events as the toolkit receives them, the
// per-slot pointer tracks from which taps, clicks and velocities are
// recognised, and the input state that holds captures, hover and focus.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/path.h"
#include "toolkit/widget.h"

namespace tv::toolkit {

struct PointerInput {
    float x = 0;  // logical px
    float y = 0;
    std::uint8_t id = 0;  // mouse button (left 0, right 1, middle 2, extras 3, 4), pen tool or finger index
    PointerPhase phase = PointerPhase::Down;
    PointerDevice device = PointerDevice::Mouse;
    double time = 0;  // when it happened, seconds of the steady clock; 0: not known
};

struct ButtonInput {
    std::uint32_t code = 0;
    bool is_key = true;
    std::uint8_t state = 0;  // 0 pressed, 1 released, others passed on
};

struct KeyInput {
    std::uint32_t code = 0;
    bool released = false;
    bool shift = false;
    bool command = false;
    bool alt = false;
};

struct TextInput {
    std::string text;
    bool composition = false;
};

struct WheelInput {
    float dx = 0;
    float dy = 0;
    float x = 0;
    float y = 0;
};

struct BroadcastInput {
    std::uint64_t words[2] = {};
};

using PlatformEvent = std::variant<PointerInput, ButtonInput, KeyInput, TextInput, WheelInput, BroadcastInput>;

struct Vec2f {
    float x = 0;
    float y = 0;
    friend bool operator==(const Vec2f&, const Vec2f&) = default;
};

float distance(Vec2f a, Vec2f b);

// Gesture thresholds; limits are inclusive.
struct GestureTimings {
    double double_tap_interval = 0.6;
    double tap_duration = 0.2;
    double long_press_duration = 0.8;
    float tap_slop = 30.0f;
    float long_press_slop = 10.0f;
};

struct TrackSample {
    Vec2f position;
    double time = 0.0;
    bool present = false;
};

// A finished press, kept for tap and multi-touch recognition.
struct PressRecord {
    Vec2f press_position;
    double press_time = 0.0;
    Vec2f release_position;
    double release_time = 0.0;
    float travelled = 0.0f;
};

// Pointer slots: mouse buttons 0..2 (extra buttons share 2), pen tool 0 in
// 3 and other tools in 4, touch finger i in 5 + i.
inline constexpr std::size_t kPenSlot = 3;
inline constexpr std::size_t kTouchSlot = 5;
std::size_t pointer_slot(PointerDevice device, std::uint8_t id);

struct PointerTrack {
    std::uint8_t slot = 0;
    PointerDevice device = PointerDevice::Mouse;
    bool pressing = false;
    Vec2f press_position;
    double press_time = 0.0;
    Vec2f current;
    double current_time = 0.0;
    Vec2f previous;
    double previous_time = 0.0;
    std::array<TrackSample, 5> samples{};
    std::size_t write_index = 0;
    std::size_t sample_count = 0;
    std::optional<TrackSample> hold_anchor;
    bool long_press_fired = false;
    bool still_hold_fired = false;
    double press_value = 0.0;  // reset to 0 at each press, for readers outside input handling
    float travelled = 0.0f;
    std::optional<PressRecord> last_press;
    Vec2f last_known;
    std::optional<TrackSample> last_tap;

    // Velocity in px/s over the samples of the last 100 ms (at least two
    // needed); (0, 0) when it cannot be computed.
    Vec2f recent_velocity(double now) const;
};

// A pointer slot bound to an element: tracking its hit path, captured by
// one element, or free.
struct PointerCapture {
    enum class State : std::uint8_t { Tracking = 0, Captured = 1, Free = 2 };
    ElementAddress address;
    State state = State::Free;
};

struct InputState {
    std::optional<ElementAddress> hover;
    std::optional<ElementAddress> focus;
    std::vector<PointerCapture> captures;
    std::vector<std::optional<PointerTrack>> tracks;
    GestureTimings timings;
    std::vector<std::uint32_t> held_keys;

    std::size_t pressed_count() const;
    void clear_captures_and_hover();
};

// Positions of the tracks that have just ended as short, still taps.
std::vector<Vec2f> released_tap_positions(const InputState& input, double now);

}  // namespace tv::toolkit
