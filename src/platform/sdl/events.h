#pragma once

// The events of the application model, shaped like SDL3's: one record per
// event with its kind and a payload. SDL2's own events are converted by
// `from_sdl2`; kinds SDL2 cannot report (pen input, window pixel-size
// changes as their own kind) come from other sources through `push_event`
// (app_model.h).
//
// Coordinates are window coordinates in logical points, except that touch
// coordinates are normalised to 0..1 as SDL reports them.

#include <cstdint>
#include <string>
#include <variant>

union SDL_Event;

namespace tv::platform::sdl {

enum class EventType : std::uint32_t {
    Other = 0,  // anything this model does not name
    Quit,
    WillEnterBackground,
    DidEnterForeground,
    LocaleChanged,
    SystemThemeChanged,
    WindowDisplayScaleChanged,
    WindowResized,
    WindowPixelSizeChanged,
    WindowCloseRequested,
    WindowFocusGained,
    WindowFocusLost,
    DropFile,
    KeyDown,
    KeyUp,
    TextEditing,
    TextInput,
    MouseMotion,
    MouseButtonDown,
    MouseButtonUp,
    MouseWheel,
    FingerDown,
    FingerMotion,
    FingerUp,
    FingerCanceled,
    PenProximityIn,
    PenProximityOut,
    PenDown,
    PenUp,
    PenMotion,
    PenButtonDown,
    PenButtonUp,
    PenAxis,
};

// SDL's scancode numbers (the USB usage page 7 codes); 0 is "unknown".
using Scancode = std::uint32_t;
inline constexpr Scancode kScancodeUnknown = 0;

// Modifier bits of a keyboard event, with SDL's values.
inline constexpr std::uint16_t kModLeftShift = 0x0001;
inline constexpr std::uint16_t kModRightShift = 0x0002;
inline constexpr std::uint16_t kModLeftCtrl = 0x0040;
inline constexpr std::uint16_t kModRightCtrl = 0x0080;
inline constexpr std::uint16_t kModLeftAlt = 0x0100;
inline constexpr std::uint16_t kModRightAlt = 0x0200;
inline constexpr std::uint16_t kModLeftGui = 0x0400;
inline constexpr std::uint16_t kModRightGui = 0x0800;

// SDL's mouse button numbers, and the bit of button n in a button mask:
// 1 << (n - 1).
inline constexpr std::uint8_t kButtonLeft = 1;
inline constexpr std::uint8_t kButtonMiddle = 2;
inline constexpr std::uint8_t kButtonRight = 3;
inline constexpr std::uint8_t kButtonX1 = 4;
inline constexpr std::uint8_t kButtonX2 = 5;
constexpr std::uint32_t button_mask(std::uint8_t button) { return 1u << (button - 1); }

// The pen axes, in SDL3's order.
enum class PenAxis : std::uint32_t {
    Pressure = 0,  // 0..1
    XTilt = 1,     // degrees, -90..90
    YTilt = 2,     // degrees, -90..90
    Distance = 3,  // 0..1
    Rotation = 4,  // degrees
    Slider = 5,
    TangentialPressure = 6,
};

using PenId = std::uint32_t;

struct WindowEvent {
    std::uint32_t window_id = 0;
    std::int32_t data1 = 0;  // width for size changes
    std::int32_t data2 = 0;  // height for size changes
};

struct KeyboardEvent {
    std::uint32_t window_id = 0;
    Scancode scancode = kScancodeUnknown;
    std::uint16_t mod = 0;  // kMod* bits
    bool is_down = false;
    bool is_repeat = false;
    std::int64_t timestamp_ns = 0;  // when it happened, steady clock; 0: not known
};

struct TextEditingEvent {
    std::uint32_t window_id = 0;
    std::string text;
    std::int32_t start = 0;   // cursor position in the composition
    std::int32_t length = 0;  // length of the selection in the composition
};

struct TextInputEvent {
    std::uint32_t window_id = 0;
    std::string text;
};

struct MouseMotionEvent {
    std::uint32_t window_id = 0;
    std::uint32_t state = 0;  // buttons held, button_mask bits
    float x = 0, y = 0;
    std::int64_t timestamp_ns = 0;  // when it happened, steady clock; 0: not known
};

struct MouseButtonEvent {
    std::uint32_t window_id = 0;
    std::uint8_t button = 0;  // SDL button number, kButton*
    bool is_down = false;
    std::uint8_t clicks = 0;
    float x = 0, y = 0;
    std::int64_t timestamp_ns = 0;  // when it happened, steady clock; 0: not known
};

struct MouseWheelEvent {
    std::uint32_t window_id = 0;
    float x = 0, y = 0;       // scrolled amount, positive right and away from the user
    bool is_flipped = false;  // the direction flag; the amounts are as the device reports them
    float mouse_x = 0, mouse_y = 0;
};

struct TouchFingerEvent {
    std::uint32_t window_id = 0;
    std::int64_t touch_id = 0;
    std::int64_t finger_id = 0;
    float x = 0, y = 0;  // normalised, 0..1
    float dx = 0, dy = 0;
    float pressure = 0;  // 0..1
};

struct PenProximityEvent {
    std::uint32_t window_id = 0;
    PenId which = 0;
};

struct PenTouchEvent {
    std::uint32_t window_id = 0;
    PenId which = 0;
    float x = 0, y = 0;
    bool is_eraser = false;
    bool is_down = false;
};

struct PenMotionEvent {
    std::uint32_t window_id = 0;
    PenId which = 0;
    float x = 0, y = 0;
};

struct PenButtonEvent {
    std::uint32_t window_id = 0;
    PenId which = 0;
    float x = 0, y = 0;
    std::uint8_t button = 0;  // 1 is the first barrel button
    bool is_down = false;
};

struct PenAxisEvent {
    std::uint32_t window_id = 0;
    PenId which = 0;
    float x = 0, y = 0;
    PenAxis axis = PenAxis::Pressure;
    float value = 0;
};

struct DropEvent {
    std::uint32_t window_id = 0;
    std::string data;  // the file path for DropFile
};

using EventData = std::variant<std::monostate, WindowEvent, KeyboardEvent, TextEditingEvent, TextInputEvent,
                               MouseMotionEvent, MouseButtonEvent, MouseWheelEvent, TouchFingerEvent, PenProximityEvent,
                               PenTouchEvent, PenMotionEvent, PenButtonEvent, PenAxisEvent, DropEvent>;

// One event. `data` holds the payload that belongs to `type`: WindowEvent
// for the Window* kinds, KeyboardEvent for KeyDown/KeyUp, and so on;
// std::monostate for Quit, the lifecycle kinds, LocaleChanged,
// SystemThemeChanged and Other.
struct Event {
    EventType type = EventType::Other;
    EventData data;

    template <class T>
    const T& as() const {
        return std::get<T>(data);
    }
};

// The event that SDL2's `event` stands for. Kinds this model does not name
// become EventType::Other. Texts are copied; an SDL2 drop or extended
// editing event still owns its text afterwards (the caller frees it).
Event from_sdl2(const SDL_Event& event);

// `event` with its window coordinates (mouse and pen positions) divided by
// the scale the program applies itself (Window::desktop_scale), so that
// they are logical points as the drawing is; touch stays normalised.
Event in_points(Event event, float desktop_scale);

}  // namespace tv::platform::sdl
