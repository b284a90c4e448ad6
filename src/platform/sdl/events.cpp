// Conversion of SDL2's events into the SDL3-shaped events of this layer.
//
// SDL2 packs all window changes into SDL_WINDOWEVENT with a sub-kind; SDL3
// gives each its own event type. SDL2's SIZE_CHANGED fires for every size
// change, including ones the program made itself; it is the closest SDL2 has
// to SDL3's pixel-size change, since the drawable follows the window size.
// A move to another display is the only time SDL2 notices that the display
// scale may have changed.

#include "platform/sdl/events.h"

#include <SDL.h>

#include <type_traits>

namespace tv::platform::sdl {
namespace {

// Both data fields are copied for every kind, but they are a width and height only for the two
// size kinds; a display change carries the new display's index in data1.
Event window_event(EventType type, const SDL_WindowEvent& window) {
    return Event{type, WindowEvent{window.windowID, window.data1, window.data2}};
}

Event from_window_event(const SDL_WindowEvent& window) {
    switch (window.event) {
        // SDL2 sends SIZE_CHANGED ahead of RESIZED when the user or the window system resizes the
        // window, so one such resize arrives as two events here: WindowPixelSizeChanged, then
        // WindowResized.
        case SDL_WINDOWEVENT_RESIZED: return window_event(EventType::WindowResized, window);
        case SDL_WINDOWEVENT_SIZE_CHANGED: return window_event(EventType::WindowPixelSizeChanged, window);
        case SDL_WINDOWEVENT_CLOSE: return window_event(EventType::WindowCloseRequested, window);
        case SDL_WINDOWEVENT_FOCUS_GAINED: return window_event(EventType::WindowFocusGained, window);
        case SDL_WINDOWEVENT_FOCUS_LOST: return window_event(EventType::WindowFocusLost, window);
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: return window_event(EventType::WindowDisplayScaleChanged, window);
        // Window changes without a counterpart, such as moves or exposure, become Other with an
        // empty payload.
        default: return Event{};
    }
}

// The modifier bits pass through unchanged because the kMod constants have SDL's values.
// timestamp_ns is left at 0, "not known", since SDL2's own stamp is not the time of the key press.
Event keyboard_event(const SDL_KeyboardEvent& key) {
    return Event{key.type == SDL_KEYDOWN ? EventType::KeyDown : EventType::KeyUp,
                 KeyboardEvent{
                     .window_id = key.windowID,
                     .scancode = static_cast<Scancode>(key.keysym.scancode),
                     .mod = key.keysym.mod,
                     .is_down = key.state == SDL_PRESSED,
                     .is_repeat = key.repeat != 0,
                 }};
}

// Position and movement stay in SDL's normalised units, so a consumer multiplies by the window
// size to get a place in the window.
Event finger_event(EventType type, const SDL_TouchFingerEvent& finger) {
    return Event{type, TouchFingerEvent{
                           .window_id = finger.windowID,
                           .touch_id = finger.touchId,
                           .finger_id = finger.fingerId,
                           .x = finger.x,
                           .y = finger.y,
                           .dx = finger.dx,
                           .dy = finger.dy,
                           .pressure = finger.pressure,
                       }};
}

Event mouse_button_event(const SDL_MouseButtonEvent& button) {
    return Event{button.type == SDL_MOUSEBUTTONDOWN ? EventType::MouseButtonDown : EventType::MouseButtonUp,
                 MouseButtonEvent{
                     .window_id = button.windowID,
                     .button = button.button,
                     .is_down = button.state == SDL_PRESSED,
                     .clicks = button.clicks,
                     .x = static_cast<float>(button.x),
                     .y = static_cast<float>(button.y),
                 }};
}

}  // namespace

// The type says which member of the SDL_Event union is valid, so each case reads only the member
// that belongs to it. Pen kinds, FingerCanceled and SystemThemeChanged never come out of this
// function.
Event from_sdl2(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT: return Event{EventType::Quit};
        case SDL_APP_WILLENTERBACKGROUND: return Event{EventType::WillEnterBackground};
        case SDL_APP_DIDENTERFOREGROUND: return Event{EventType::DidEnterForeground};
        case SDL_LOCALECHANGED: return Event{EventType::LocaleChanged};
        case SDL_WINDOWEVENT: return from_window_event(event.window);
        case SDL_KEYDOWN:
        case SDL_KEYUP: return keyboard_event(event.key);
        case SDL_TEXTEDITING:
            return Event{EventType::TextEditing,
                         TextEditingEvent{event.edit.windowID, event.edit.text, event.edit.start, event.edit.length}};
        // The extended form carries a composition too long for the fixed array of the plain one.
        // Its text is a pointer that may be null, and building a std::string from null is
        // undefined, hence the check. Both forms become TextEditing, so consumers need not tell
        // them apart.
        case SDL_TEXTEDITING_EXT:
            return Event{EventType::TextEditing,
                         TextEditingEvent{event.editExt.windowID,
                                          event.editExt.text != nullptr ? event.editExt.text : "", event.editExt.start,
                                          event.editExt.length}};
        case SDL_TEXTINPUT: return Event{EventType::TextInput, TextInputEvent{event.text.windowID, event.text.text}};
        case SDL_MOUSEMOTION:
            // SDL2's held-button state already uses bit n - 1 for button n, as button_mask does,
            // so left and right held together read 1 + 4 = 5.
            return Event{EventType::MouseMotion,
                         MouseMotionEvent{event.motion.windowID, event.motion.state, static_cast<float>(event.motion.x),
                                          static_cast<float>(event.motion.y)}};
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return mouse_button_event(event.button);
        case SDL_MOUSEWHEEL:
            // The precise amounts keep the fractions of smooth scrolling, which the integer fields
            // lose. A flipped direction is only recorded; the amounts are not negated.
            return Event{EventType::MouseWheel, MouseWheelEvent{
                                                    .window_id = event.wheel.windowID,
                                                    .x = event.wheel.preciseX,
                                                    .y = event.wheel.preciseY,
                                                    .is_flipped = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED,
                                                    .mouse_x = static_cast<float>(event.wheel.mouseX),
                                                    .mouse_y = static_cast<float>(event.wheel.mouseY),
                                                }};
        case SDL_FINGERDOWN: return finger_event(EventType::FingerDown, event.tfinger);
        case SDL_FINGERMOTION: return finger_event(EventType::FingerMotion, event.tfinger);
        case SDL_FINGERUP: return finger_event(EventType::FingerUp, event.tfinger);
        case SDL_DROPFILE:
            return Event{EventType::DropFile,
                         DropEvent{event.drop.windowID, event.drop.file != nullptr ? event.drop.file : ""}};
        default: return Event{};
    }
}

// Works on its own copy of the event. It must run once per event, as a second pass would divide
// again: at scale 2 a pointer at (300, 120) becomes (150, 60).
Event in_points(Event event, float desktop_scale) {
    // The negated comparison also catches NaN, which a plain "<= 0" would let through; zero,
    // negative and NaN scales leave the event as it was.
    if (desktop_scale == 1.0f || !(desktop_scale > 0.0f)) return event;
    const auto scale = [desktop_scale](float& x, float& y) {
        x /= desktop_scale;
        y /= desktop_scale;
    };
    // The lambda is compiled for every payload type, including those without x and y, so the
    // choice has to be made with if constexpr. A payload type added later with a window position
    // must be listed here, or its coordinates stay unscaled.
    std::visit(
        [&](auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            // A wheel event's x and y are scroll amounts, not a place, so only the pointer
            // position is divided; scaling the amounts would slow scrolling down.
            if constexpr (std::is_same_v<T, MouseWheelEvent>) {
                scale(payload.mouse_x, payload.mouse_y);
            } else if constexpr (std::is_same_v<T, MouseMotionEvent> || std::is_same_v<T, MouseButtonEvent> ||
                                 std::is_same_v<T, PenTouchEvent> || std::is_same_v<T, PenMotionEvent> ||
                                 std::is_same_v<T, PenButtonEvent> || std::is_same_v<T, PenAxisEvent>) {
                // TouchFingerEvent also has x and y but is left out on purpose of the list above,
                // being normalised. WindowEvent sizes are not converted either.
                scale(payload.x, payload.y);
            }
        },
        event.data);
    return event;
}

}  // namespace tv::platform::sdl
