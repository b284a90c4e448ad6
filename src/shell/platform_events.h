#pragma once

// The application's own input records and the translation of the platform's
// input events into them.
//
// Three pointing devices share one pointer model: the mouse (one pointer per
// held button), touch (ten slots) and one pen at a time, whose tip and
// barrel button also act as the primary and secondary pointer buttons. A
// pointer is identified by (device, id): the button index for the mouse,
// the slot for touch, 0 (tip) or 1 (eraser) for the pen.
//
// Glossary:
//   mouse-held mask    pointer buttons the mouse holds, bit = 1 << index
//   pointer-held mask  pointer buttons held on behalf of the pen (bit 0
//                      while it touches, bit 1 for its barrel button); a
//                      button held by either device is reported pressed
//                      only once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/sdl/events.h"

namespace tv::shell {

enum class PointerPhase : std::uint8_t { Down = 0, Move = 1, Hover = 2, Up = 3 };
enum class PointerDevice : std::uint8_t { Mouse = 0, Pen = 1, Touch = 2 };

// Pointer button indexes.
inline constexpr std::uint8_t kButtonPrimary = 0;
inline constexpr std::uint8_t kButtonSecondary = 1;
inline constexpr std::uint8_t kButtonMiddle = 2;
inline constexpr std::uint8_t kButtonBack = 3;
inline constexpr std::uint8_t kButtonForward = 4;

struct PointerInput {
    float x = 0, y = 0;            // window coordinates, logical points
    float tilt_x = 0, tilt_y = 0;  // degrees
    float pressure = 0;            // 0..1
    float distance = 0;
    std::uint8_t id = 0;
    PointerPhase phase = PointerPhase::Move;
    PointerDevice device = PointerDevice::Mouse;
    double time = 0;  // when it happened, seconds of the steady clock; 0: not known
    bool operator==(const PointerInput&) const = default;
};

struct ButtonInput {
    std::uint32_t code = 0;   // a key code, or a pointer button index
    std::uint8_t is_key = 0;  // 1: keyboard key code, 0: pointer button
    std::uint8_t released = 0;
    double time = 0;  // when it happened, seconds of the steady clock; 0: not known
    bool operator==(const ButtonInput&) const = default;
};

struct KeyInput {
    std::uint32_t code = 0;
    std::uint8_t released = 0;
    std::uint8_t shift = 0;
    std::uint8_t ctrl_or_command = 0;
    std::uint8_t alt = 0;
    double time = 0;  // when it happened, seconds of the steady clock; 0: not known
    bool operator==(const KeyInput&) const = default;
};

struct TextInput {
    bool is_composition = false;  // false: committed text
    std::string text;
    std::int32_t start = 0;   // composition only
    std::int32_t length = 0;  // composition only
    bool operator==(const TextInput&) const = default;
};

struct WheelInput {
    float delta_x = 0, delta_y = 0;
    float pointer_x = 0, pointer_y = 0;
    bool operator==(const WheelInput&) const = default;
};

// The kind of an event is its variant index: Pointer 0, Button 1, Key 2,
// Text 3, Wheel 4.
using PlatformEvent = std::variant<PointerInput, ButtonInput, KeyInput, TextInput, WheelInput>;

// Receives the translated events, in order.
using EventSink = std::function<void(const PlatformEvent&)>;

// The toolkit's key code of an SDL scancode, or kNoKeyCode.
inline constexpr std::uint32_t kNoKeyCode = 3;
using KeyMapper = std::uint32_t (*)(platform::sdl::Scancode scancode);

// The pointer button index of an SDL button number: left 0, right 1,
// middle 2, X1 3, X2 4, anything else 0.
std::uint8_t pointer_button_index(std::uint8_t sdl_button);

class TouchSlots {
public:
    static constexpr std::size_t kCount = 10;

    // The slot holding `finger`, else the lowest free slot, which then holds
    // it; nothing when all slots hold other fingers.
    std::optional<std::uint8_t> find_or_take(std::int64_t finger);
    // Frees the first slot holding `finger`.
    void release(std::int64_t finger);

private:
    std::array<std::optional<std::int64_t>, kCount> fingers_;
};

struct PenState {
    bool in_proximity = false;
    std::uint32_t pen_id = 0;  // the tracked pen, while in proximity
    float x = 0, y = 0;
    float tilt_x = 0, tilt_y = 0;  // degrees, -90..90
    float pressure = 0;            // 0..1
    float distance = 0;            // >= 0
    float rotation = 0;
    bool is_touching = false;
    bool has_seen_pressure = false;
    std::uint8_t eraser = 0;
};

// The pen and the buttons held on its behalf.
struct PointerState {
    std::uint8_t held = 0;  // the pointer-held mask
    PenState pen;

    // Presses or releases one pointer-held button. A button the mouse also
    // holds changes the mask silently.
    void set_button(std::uint8_t button, bool is_pressed, std::uint8_t mouse_held, const EventSink& sink);
    // Ends pen contact and releases every pointer-held button, then forgets
    // the pen (its position stays).
    void release_all(std::uint8_t mouse_held, const EventSink& sink);
};

// Input state of the platform record.
struct InputState {
    TouchSlots touch;
    std::uint8_t mouse_held = 0;
    PointerState pointer;
    float last_mouse_x = 0, last_mouse_y = 0;
    float window_width = 0, window_height = 0;  // logical points, for touch
    bool is_unfocused = false;
    bool has_sent_quit_this_frame = false;
};

// Whether `event` is keyboard, mouse, touch or pen input.
bool is_input_event(const platform::sdl::Event& event);

// Translates one input event, updating `state` and sending its platform
// events to `sink`. Other events are left alone.
void translate_input_event(InputState& state, const platform::sdl::Event& event, KeyMapper map_scancode,
                           const EventSink& sink);

// Focus loss ends every pen contact and held pointer button.
void handle_focus_lost(InputState& state, const EventSink& sink);

}  // namespace tv::shell
